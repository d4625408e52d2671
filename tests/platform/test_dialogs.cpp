// Message boxes: texts with very long values still give a box that fits the
// screen with its buttons on it; the one route every error takes to the user.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <stdexcept>
#include <vector>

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

// An error in a handler run through RunShowingErrors ends that handler and
// reaches the hook as the error box over the handler's window; what is not
// a std::exception says "Unknown error", and a handler that succeeds shows
// nothing.
TEST(ErrorRoute, HandlersEndWithTheirErrorShownOverTheirWindow) {
    QWidget window;
    std::vector<platform::ShownMessage> shown;
    platform::SetMessageHook([&](const platform::ShownMessage& m) { shown.push_back(m); });
    bool after = false;
    platform::RunShowingErrors(&window, [&] {
        throw std::runtime_error("Could not set feature 00980900 to value 65");
        after = true;
    });
    platform::RunShowingErrors(nullptr, [] { throw 42; });
    platform::RunShowingErrors(&window, [] {});
    platform::ShowMessageBox(&window, QMessageBox::Warning, QStringLiteral("ORVEX"), QStringLiteral("Not found!"));
    platform::SetMessageHook(nullptr);
    EXPECT_FALSE(after);
    ASSERT_EQ(shown.size(), 3u);
    const struct {
        QMessageBox::Icon icon;
        const char* caption;
        const char* text;
        const QWidget* parent;
    } expected[] = {
        {QMessageBox::Critical, "ORVEX Error", "Could not set feature 00980900 to value 65", &window},
        {QMessageBox::Critical, "ORVEX Error", "Unknown error", nullptr},
        {QMessageBox::Warning, "ORVEX", "Not found!", &window},
    };
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].icon, expected[i].icon) << i;
        EXPECT_EQ(shown[i].caption, QString::fromUtf8(expected[i].caption)) << i;
        EXPECT_EQ(shown[i].text, QString::fromUtf8(expected[i].text)) << i;
        EXPECT_EQ(shown[i].parent, expected[i].parent) << i;
    }
}

// Without the hook the error box is shown, its text fitted to the screen.
TEST(ErrorRoute, TheErrorBoxShowsAFittedText) {
    const QString text = QStringLiteral("Error: Can't open: /dev/") + Name(3000);
    bool found = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        found = true;
        EXPECT_EQ(box->windowTitle(), QStringLiteral("ORVEX Error"));
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_TRUE(box->text().startsWith(QStringLiteral("Error: Can't open:")));
        EXPECT_TRUE(box->text().contains(kEllipsis));
        EXPECT_LT(box->text().size(), 300);
        box->accept();
    });
    platform::ShowError(nullptr, text);
    EXPECT_TRUE(found);
}

}  // namespace
