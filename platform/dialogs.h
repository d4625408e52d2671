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
class QFontMetrics;
class QWidget;

namespace platform {

// The text a message box shows, made to fit maxWidth x maxRows (pixels of
// fm, rows of text). Lines that fit stay as they are; a wider line is wrapped
// at blanks, and a word wider than a row (a path, a device name) is shortened
// in its middle with "…". When the rows still outnumber maxRows, the rows in
// the middle give way to one "…" row, so the first and the last line stay.
QString FitMessageText(const QString& text, const QFontMetrics& fm, int maxWidth, int maxRows);

// Gives box its text fitted to the screen it shows on, so that however long
// a value in it is, the box and its buttons stay on the screen.
void SetFittedText(QMessageBox& box, const QString& text);

// A message box with an OK button, its text fitted to the screen (shown
// modally; returns when closed).
void ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text);

// A question box captioned caption with a question icon and the buttons Yes
// and No, defaultButton preselected. Returns the button chosen (No when the
// box is closed otherwise).
QMessageBox::StandardButton AskQuestion(QWidget* parent, const QString& caption, const QString& text,
                                        QMessageBox::StandardButton defaultButton);

// The same with other buttons (for example Save, Discard and Cancel):
// returns the button chosen, escapeButton when the box is closed otherwise.
QMessageBox::StandardButton AskQuestion(QWidget* parent, const QString& caption, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton,
                                        QMessageBox::StandardButton escapeButton);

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
