#include "platform/dialogs.h"

#include <QFileDialog>
#include <QStringList>

namespace platform {
namespace {
QuestionHook& TheQuestionHook() {
    static QuestionHook hook;
    return hook;
}
SaveDialogHook& TheSaveDialogHook() {
    static SaveDialogHook hook;
    return hook;
}
}  // namespace

QMessageBox::StandardButton AskQuestion(QWidget* parent, const QString& caption, const QString& text,
                                        QMessageBox::StandardButton defaultButton) {
    if (TheQuestionHook()) return TheQuestionHook()(caption, text, defaultButton);
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(defaultButton);
    box.setEscapeButton(QMessageBox::No);
    const int answer = box.exec();
    return answer == QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::No;
}

std::optional<QString> ExecuteSaveDialog(QFileDialog* dialog) {
    if (TheSaveDialogHook()) return TheSaveDialogHook()(dialog);
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
    return files.first();
}

void SetQuestionHook(QuestionHook hook) { TheQuestionHook() = std::move(hook); }
void SetSaveDialogHook(SaveDialogHook hook) { TheSaveDialogHook() = std::move(hook); }

}  // namespace platform
