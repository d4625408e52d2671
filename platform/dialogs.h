// Message boxes and save dialogs of the windows, with one seam for tests:
// a hook that answers instead of the user (no modal loop is entered then).
//
// Threading: GUI thread only.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

namespace platform {

// A question box captioned caption with a question icon and the buttons Yes
// and No, defaultButton preselected. Returns the button chosen (No when the
// box is closed otherwise).
QMessageBox::StandardButton AskQuestion(QWidget* parent, const QString& caption, const QString& text,
                                        QMessageBox::StandardButton defaultButton);

// Shows the save dialog; the chosen file, or nothing when cancelled.
std::optional<QString> ExecuteSaveDialog(QFileDialog* dialog);

// While set, AskQuestion returns the hook's answer and ExecuteSaveDialog the
// hook's file name, without showing anything. Pass nullptr to remove.
using QuestionHook = std::function<QMessageBox::StandardButton(const QString& caption, const QString& text,
                                                               QMessageBox::StandardButton defaultButton)>;
using SaveDialogHook = std::function<std::optional<QString>(QFileDialog* dialog)>;
void SetQuestionHook(QuestionHook hook);
void SetSaveDialogHook(SaveDialogHook hook);

}  // namespace platform
