// Message boxes and save dialogs of the windows, with one seam for tests:
// a hook that answers instead of the user (no modal loop is entered then).
//
// Every error the user sees goes through ShowError (or, for a refusal or a
// notice with its own caption and icon, ShowMessageBox): the windows call it,
// and so does the application's catch-all for an exception that leaves an
// event handler. Code below the windows returns its errors as values (or
// throws them to the window's handler) and never opens a box itself.
//
// Threading: GUI thread only.
#pragma once

#include <QMessageBox>
#include <QString>
#include <exception>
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

// A message box with an OK button over parent (nullptr: no window), its text
// fitted to the screen (shown modally; returns when closed). While a message
// hook is set, the hook gets the message instead and nothing is shown.
void ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text);

// The program's error box: caption "ORVEX Error", error icon, the text and OK
// (= ShowMessageBox with these).
void ShowError(QWidget* parent, const QString& text);

// Runs action; an exception it throws ends it and is shown with ShowError
// over parent. The windows run what a Qt signal starts through it: no
// exception may leave a slot.
template <class Action>
void RunShowingErrors(QWidget* parent, Action&& action) {
    try {
        action();
    } catch (const std::exception& e) {
        ShowError(parent, QString::fromUtf8(e.what()));
    } catch (...) {
        ShowError(parent, QStringLiteral("Unknown error"));
    }
}

// What ShowMessageBox would have shown, and over which window.
struct ShownMessage {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString caption;
    QString text;
    const QWidget* parent = nullptr;
};
// While set, ShowMessageBox and ShowError pass their message to the hook
// instead of showing it (tests). Pass nullptr to remove.
using MessageHook = std::function<void(const ShownMessage& message)>;
void SetMessageHook(MessageHook hook);

// A question box captioned caption with a question icon and the buttons Yes
// and No, defaultButton preselected. Returns the button chosen (No when the
// box is closed otherwise).
QMessageBox::StandardButton AskQuestion(QWidget* parent, const QString& caption, const QString& text,
                                        QMessageBox::StandardButton defaultButton);

// The same with other buttons (for example Save, Discard and Cancel):
// returns the button chosen, escapeButton when the box is closed otherwise.
QMessageBox::StandardButton AskQuestion(QWidget* parent, const QString& caption, const QString& text,
                                        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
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
