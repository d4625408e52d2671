/*
 * Implements the message boxes, questions and save dialog declared in the header, each first
 * handing its work to a test hook if one is set, and otherwise running a modal Qt box. Before a
 * message is shown, FitMessageText caps the number of lines, wraps each line at blanks with
 * WrapLine and shortens over-wide words with ElideWord. SetFittedText takes the row width and row
 * count from the screen the box will appear on. The hooks live in function-local statics that are
 * read and replaced on the GUI thread without locking.
 */
#include "platform/dialogs.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QWindow>
#include <algorithm>

namespace platform {
namespace {
// A function-local static is constructed on first use, so setting a hook never depends on the
// order in which files' globals are initialized.
QuestionHook& TheQuestionHook() {
    static QuestionHook hook;
    return hook;
}
SaveDialogHook& TheSaveDialogHook() {
    static SaveDialogHook hook;
    return hook;
}
MessageHook& TheMessageHook() {
    static MessageHook hook;
    return hook;
}

// A value this long is shortened before it is measured: measuring a
// megabyte of text would keep the program busy for nothing.
constexpr int kLongestMeasured = 2000;

// A word over 2000 characters keeps only its first and last 1000 around "…" before it is measured.
// It is then elided in the middle only if it is still wider than maxWidth. For example, a
// 5000-character path is measured as 2001 characters.
QString ElideWord(const QString& word, const QFontMetrics& fm, int maxWidth) {
    QString w = word;
    if (w.size() > kLongestMeasured) w = w.left(kLongestMeasured / 2) + QChar(0x2026) + w.right(kLongestMeasured / 2);
    return fm.horizontalAdvance(w) <= maxWidth ? w : fm.elidedText(w, Qt::ElideMiddle, maxWidth);
}

// One line as rows of at most maxWidth pixels, broken at blanks.
void WrapLine(const QString& line, const QFontMetrics& fm, int maxWidth, QStringList& rows) {
    if (line.size() <= kLongestMeasured && fm.horizontalAdvance(line) <= maxWidth) {
        rows << line;
        return;
    }
    // Only the two ends of a very long line can be shown anyway.
    const QString shown = line.size() <= 2 * kLongestMeasured
                              ? line
                              : line.left(kLongestMeasured) + QChar(0x2026) + line.right(kLongestMeasured);
    QString row;
    // Runs of blanks produce empty parts, which are skipped, so each row has single blanks between
    // its words.
    for (const QString& part : shown.split(QLatin1Char(' '))) {
        if (part.isEmpty()) continue;
        const QString word = ElideWord(part, fm, maxWidth);
        const QString joined = row.isEmpty() ? word : row + QLatin1Char(' ') + word;
        // An empty row always accepts the word, so even an elided word that fills a row by itself
        // is never lost. A word that would overflow closes the row and starts the next one.
        if (row.isEmpty() || fm.horizontalAdvance(joined) <= maxWidth) {
            row = joined;
        } else {
            rows << row;
            row = word;
        }
    }
    // The last row is added even when it is empty, so a blank line in the message stays a blank
    // row.
    rows << row;
}

}  // namespace

QString FitMessageText(const QString& text, const QFontMetrics& fm, int maxWidth, int maxRows) {
    maxWidth = std::max(maxWidth, 1);
    // A floor of three rows leaves room for at least one head row, the "…" row and one tail row.
    maxRows = std::max(maxRows, 3);
    QStringList lines = text.split(QLatin1Char('\n'));
    // Lines beyond what could be shown at either end would be dropped below.
    if (lines.size() > 2 * maxRows) lines = lines.mid(0, maxRows) + lines.mid(lines.size() - maxRows);
    QStringList rows;
    for (const QString& line : lines) WrapLine(line, fm, maxWidth, rows);
    if (rows.size() > maxRows) {
        // For example, with maxRows 10, tail is 4 and head is 5, so together with the "…" row
        // exactly 10 rows remain.
        const int tail = (maxRows - 1) / 2;
        const int head = maxRows - 1 - tail;
        rows = rows.mid(0, head) + QStringList{QString(QChar(0x2026))} + rows.mid(rows.size() - tail);
    }
    return rows.join(QLatin1Char('\n'));
}

void SetFittedText(QMessageBox& box, const QString& text) {
    const QWidget* parent = box.parentWidget();
    QScreen* screen = nullptr;
    if (parent && parent->window()->windowHandle()) screen = parent->window()->windowHandle()->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    const QFontMetrics fm(box.font());
    // Rows narrower than the width at which the box starts wrapping by itself
    // (half the screen, at most 500 pixels, less the icon and the margins),
    // and as many as the screen holds besides the caption, margins and buttons.
    const int maxWidth = std::max(std::min(area.width() / 2, 500) - 150, 120);
    // For example, a 1080-pixel-high area with 16-pixel line spacing gives (1080 − 220) / 16 = 53
    // rows, which is capped to 40.
    const int maxRows = std::min(std::max((area.height() - 220) / std::max(fm.lineSpacing(), 1), 3), 40);
    // As plain text, characters in a value are shown literally and never read as rich-text markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(FitMessageText(text, fm, maxWidth, maxRows));
}

void ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text) {
    if (TheMessageHook()) {
        TheMessageHook()(ShownMessage{icon, caption, text, parent});
        return;
    }
    QMessageBox box(icon, caption, QString(), QMessageBox::Ok, parent);
    SetFittedText(box, text);
    box.exec();
}

void ShowError(QWidget* parent, const QString& text) {
    ShowMessageBox(parent, QMessageBox::Critical, QStringLiteral("ORVEX Error"), text);
}

QMessageBox::StandardButton AskQuestion(QWidget* parent, const QString& caption, const QString& text,
                                        QMessageBox::StandardButton defaultButton) {
    if (TheQuestionHook()) return TheQuestionHook()(caption, text, defaultButton);
    QMessageBox box(QMessageBox::Question, caption, QString(), QMessageBox::Yes | QMessageBox::No, parent);
    SetFittedText(box, text);
    box.setDefaultButton(defaultButton);
    box.setEscapeButton(QMessageBox::No);
    const int answer = box.exec();
    // Any result other than Yes, such as closing the box, is reported as No.
    return answer == QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::No;
}

QMessageBox::StandardButton AskQuestion(QWidget* parent, const QString& caption, const QString& text,
                                        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                                        QMessageBox::StandardButton escapeButton) {
    // The hook receives neither the buttons nor the escape button, so its answer is returned even
    // when it is not among the buttons.
    if (TheQuestionHook()) return TheQuestionHook()(caption, text, defaultButton);
    QMessageBox box(QMessageBox::Question, caption, QString(), buttons, parent);
    SetFittedText(box, text);
    box.setDefaultButton(defaultButton);
    box.setEscapeButton(escapeButton);
    const auto answer = static_cast<QMessageBox::StandardButton>(box.exec());
    // A result that is not among the buttons is reported as escapeButton.
    return buttons.testFlag(answer) ? answer : escapeButton;
}

std::optional<QString> ExecuteSaveDialog(QFileDialog* dialog) {
    if (TheSaveDialogHook()) return TheSaveDialogHook()(dialog);
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    // An accepted dialog with no selected file, or with an empty name, is treated as cancelled.
    if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
    return files.first();
}

void SetQuestionHook(QuestionHook hook) { TheQuestionHook() = std::move(hook); }
void SetSaveDialogHook(SaveDialogHook hook) { TheSaveDialogHook() = std::move(hook); }
void SetMessageHook(MessageHook hook) { TheMessageHook() = std::move(hook); }

}  // namespace platform
