// Message boxes: texts with very long values still give a box that fits the
// screen with its buttons on it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "platform/dialogs.h"

namespace {

const QChar kEllipsis(0x2026);

QString Name(int length) { return QLatin1Char('A') + QString(length - 2, QLatin1Char('x')) + QLatin1Char('Z'); }

QString Words(int count) {
    QStringList words;
    for (int i = 0; i < count; ++i) words << QStringLiteral("word%1").arg(i);
    return words.join(QLatin1Char(' '));
}

QString Lines(int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i) lines << QStringLiteral("line %1").arg(i);
    return lines.join(QLatin1Char('\n'));
}

TEST(FitMessageText, LongValuesAreShortenedOrWrappedAndShortTextsStay) {
    const QFontMetrics fm(QApplication::font());
    const int width = 300, rows = 12;
    auto fit = [&](const QString& text) { return platform::FitMessageText(text, fm, width, rows).split('\n'); };
    auto allFit = [&](const QStringList& lines) {
        for (const QString& l : lines)
            if (fm.horizontalAdvance(l) > width) return false;
        return true;
    };

    const QString notFound = QStringLiteral("Device: \n Missing Cam\nNot found!");
    EXPECT_EQ(platform::FitMessageText(notFound, fm, width, rows), notFound);

    // One value without blanks: one row, its two ends kept around the ellipsis.
    const QStringList name = fit(QStringLiteral("Device: \n") + Name(100000) + QStringLiteral("\nNot found!"));
    ASSERT_EQ(name.size(), 3);
    EXPECT_EQ(name[0], QStringLiteral("Device: "));
    EXPECT_TRUE(name[1].startsWith(QStringLiteral("Axx")) && name[1].endsWith(QStringLiteral("xxZ"))) << name[1].size();
    EXPECT_TRUE(name[1].contains(kEllipsis));
    EXPECT_EQ(name[2], QStringLiteral("Not found!"));
    EXPECT_TRUE(allFit(name));

    // A sentence wraps at its blanks and keeps every word.
    const QString sentence = Words(20);
    const QStringList wrapped = fit(sentence);
    EXPECT_GT(wrapped.size(), 1);
    EXPECT_LE(wrapped.size(), rows);
    EXPECT_EQ(wrapped.join(QLatin1Char(' ')), sentence);
    EXPECT_TRUE(allFit(wrapped));

    // Too many rows: the first and the last stay, the middle gives way.
    for (const QString& text : {Lines(1000), Words(100000)}) {
        const QStringList many = fit(text);
        EXPECT_EQ(many.size(), rows);
        EXPECT_TRUE(many.contains(QString(kEllipsis)));
        EXPECT_TRUE(text.startsWith(many.first()));
        EXPECT_TRUE(text.endsWith(many.last()));
        EXPECT_TRUE(allFit(many));
    }
}

TEST(FitMessageText, BoxWithAHugeValueFitsTheScreenWithItsButton) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char* what;
        QString text;
    } cases[] = {
        {"a 100,000-character device name",
         QStringLiteral("Device: \n") + Name(100000) + QStringLiteral("\nNot found!")},
        {"100,000 words", Words(100000)},
        {"5,000 lines", Lines(5000)},
        {"a long path in an error",
         QStringLiteral("Error: Can't open: /dev/") + Name(3000) + QStringLiteral(": Device or resource busy")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("ORVEX"), QString(), QMessageBox::Ok);
        platform::SetFittedText(box, c.text);
        box.show();
        QApplication::processEvents();
        EXPECT_LE(box.frameGeometry().width(), screen.width());
        EXPECT_LE(box.frameGeometry().height(), screen.height());
        const QPushButton* ok = qobject_cast<QPushButton*>(box.button(QMessageBox::Ok));
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(box.rect().contains(QRect(ok->mapTo(&box, QPoint(0, 0)), ok->size())));
        box.hide();
    }
}

}  // namespace
