/*
 * Checks TUpDown, an arrow control bound to a QLineEdit. Position() parses the edit's text, clamps
 * it to the range and writes the plain form back into the edit. StoredPosition() returns the
 * stored value without reading the edit. Step reads the typed value before moving one step, and
 * runs OnClick. SetApplyTypedValue makes Enter and leaving the edit apply the text like an arrow
 * click. ParseUpDownText is the parsing on its own.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "platform/updown.h"

namespace {

struct ReadCase {
    const char* text;
    int min, max, before;
    int position;           // after reading
    const char* editAfter;  // the edit's text after reading
};

TEST(UpDown, ReadsItsPositionFromTheBoundEdit) {
    // Blanks and thousands commas are dropped and a leading sign is allowed, so "  1,070 " reads
    // as 1070 and the edit shows "1070". Values out of range, including ones too big for an int,
    // are clamped. Text with anything else, or a sign with no digits right after it, keeps the
    // previous position and leaves the edit as typed.
    const ReadCase cases[] = {
        {"300", 2, 2000, 237, 300, "300"},
        {"  1,070 ", 1, 2000, 5, 1070, "1070"},
        {"5000", 0, 2000, 220, 2000, "2000"},
        {"-7", -1, 255, 0, -1, "-1"},
        {"+12", 0, 100, 0, 12, "12"},
        {"0", 2, 5000, 400, 2, "2"},
        {"99999999999999999999999", 3, 5002, 850, 5002, "5002"},
        {"-99999999999999999999999", 3, 5002, 850, 3, "3"},
        {"abc", 0, 2000, 220, 220, "abc"},
        {"1.5", 0, 2000, 220, 220, "1.5"},
        {"", 0, 2000, 220, 220, ""},
        {"12a", 0, 2000, 220, 220, "12a"},
        {"$10", 0, 2000, 220, 220, "$10"},
        {"- 5", -10, 10, 3, 3, "- 5"},
        {"+", 0, 10, 3, 3, "+"},
    };
    QWidget parent;
    for (const ReadCase& c : cases) {
        auto* edit = new QLineEdit(&parent);
        platform::TUpDown ud(&parent);
        ud.SetRange(c.min, c.max);
        ud.SetAssociate(edit);
        ud.SetPosition(c.before);
        // The text is set after SetPosition, so Position() must read the typed text, not the
        // stored value.
        edit->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(ud.Position(), c.position) << c.text;
        EXPECT_EQ(edit->text().toStdString(), c.editAfter) << c.text;
    }
}

TEST(UpDown, ProgramPositionIsNotClampedAndStepsStartFromTheTypedValue) {
    QWidget parent;
    auto* edit = new QLineEdit(&parent);
    platform::TUpDown ud(&parent);
    ud.SetRange(2, 2000);
    ud.SetAssociate(edit);
    std::vector<platform::UDBtnType> clicks;
    ud.OnClick = [&](platform::UDBtnType b) { clicks.push_back(b); };

    // SetPosition does not clamp: 5000 stays above a maximum of 2000 and is shown as it is.
    ud.SetPosition(5000);  // from a configuration: kept as it is
    EXPECT_EQ(ud.StoredPosition(), 5000);
    EXPECT_EQ(edit->text(), QStringLiteral("5000"));

    edit->setText(QStringLiteral("300"));
    // The step starts from the typed 300, not the stored 5000, giving 301.
    ud.Step(platform::UDBtnType::btNext);
    EXPECT_EQ(ud.StoredPosition(), 301);
    EXPECT_EQ(edit->text(), QStringLiteral("301"));

    edit->setText(QStringLiteral("2000"));
    ud.Step(platform::UDBtnType::btNext);
    EXPECT_EQ(ud.StoredPosition(), 2000) << "a step stays within the range";

    edit->setText(QStringLiteral("junk"));
    // "junk" is no number, so the step starts from the stored 2000 and gives 1999.
    ud.Step(platform::UDBtnType::btPrev);
    EXPECT_EQ(ud.StoredPosition(), 1999) << "a text that is no number steps from the old position";
    // The handler runs on every step, even the one held at the top of the range.
    EXPECT_EQ(clicks.size(), 3u);
    EXPECT_EQ(clicks.back(), platform::UDBtnType::btPrev);
}

TEST(UpDown, ParseKeepsTheRangeEvenWhenMinIsAboveMax) {
    // A range set in two steps can be inverted for a moment; reading must not crash or overflow.
    EXPECT_EQ(platform::ParseUpDownText(QStringLiteral("50"), 100, 10), std::optional<int>(100));
}

// Enter and leaving the edit apply what was typed as an arrow click would:
// clamped, shown in its plain form, the handler run; a text that is no number
// gives the position back to the edit and runs nothing.
TEST(UpDown, EnterAndFocusOutApplyTheTypedValue) {
    struct Case {
        const char* how;  // "enter" or "focus"
        const char* text;
        int position;  // after
        const char* editAfter;
        int handlerRuns;
    };
    // E.g. "5000" is clamped to 2000 and "0" is raised to 2; for "abc" or an empty field the edit
    // gets "220" back and no handler runs.
    const Case cases[] = {
        {"enter", "300", 300, "300", 1},
        {"focus", "300", 300, "300", 1},
        {"enter", " 1,900", 1900, "1900", 1},
        {"enter", "5000", 2000, "2000", 1},
        {"focus", "0", 2, "2", 1},
        {"enter", "abc", 220, "220", 0},
        {"focus", "", 220, "220", 0},
        {"enter", "220", 220, "220", 1},  // Enter applies as a click does, changed
                                          // or not
        {"focus", "220", 220, "220", 0},  // leaving an unchanged field does nothing
    };
    for (const Case& c : cases) {
        QWidget parent;
        auto* edit = new QLineEdit(&parent);
        platform::TUpDown ud(&parent);
        ud.SetRange(2, 2000);
        ud.SetAssociate(edit);
        ud.SetPosition(220);
        // Without this, neither Enter nor leaving the edit applies the text, as the next test
        // shows.
        ud.SetApplyTypedValue(true);
        std::vector<int> seen;  // the position each handler run saw
        // The stored position is read inside the handler to show it was set before the handler
        // ran.
        ud.OnClick = [&](platform::UDBtnType) { seen.push_back(ud.StoredPosition()); };
        int clicks = 0;
        // The Click signal must fire exactly as often as the OnClick handler runs.
        QObject::connect(&ud, &platform::TUpDown::Click, [&](platform::UDBtnType) { ++clicks; });
        edit->setText(QString::fromUtf8(c.text));
        if (std::string(c.how) == "enter") {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QApplication::sendEvent(edit, &press);
        } else {
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QApplication::sendEvent(edit, &out);
        }
        const std::string where = std::string(c.how) + " '" + c.text + "'";
        EXPECT_EQ(ud.StoredPosition(), c.position) << where;
        EXPECT_EQ(edit->text().toStdString(), c.editAfter) << where;
        EXPECT_EQ(static_cast<int>(seen.size()), c.handlerRuns) << where;
        EXPECT_EQ(clicks, c.handlerRuns) << where;
        for (int p : seen) EXPECT_EQ(p, c.position) << where << ": the handler sees the new position";
    }
}

TEST(UpDown, TypedValueWaitsForTheArrowsUnlessAskedToApplyIt) {
    QWidget parent;
    auto* edit = new QLineEdit(&parent);
    platform::TUpDown ud(&parent);
    ud.SetRange(0, 100);
    ud.SetAssociate(edit);
    ud.SetPosition(5);
    int runs = 0;
    ud.OnClick = [&](platform::UDBtnType) { ++runs; };
    edit->setText(QStringLiteral("50"));
    // This is the keypad's Enter, which is reused below once applying is on.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"));
    QApplication::sendEvent(edit, &press);
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(edit, &out);
    // Before SetApplyTypedValue, neither the key nor leaving the edit applies the typed 50.
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(ud.StoredPosition(), 5);

    ud.SetApplyTypedValue(true);
    QFocusEvent menu(QEvent::FocusOut, Qt::PopupFocusReason);
    // Focus lost to a popup, such as the edit's context menu, does not apply the text.
    QApplication::sendEvent(edit, &menu);
    EXPECT_EQ(runs, 0) << "the edit's context menu does not end the typing";
    QApplication::sendEvent(edit, &press);
    EXPECT_EQ(runs, 1) << "the keypad's Enter too";
    EXPECT_EQ(ud.StoredPosition(), 50);
}

}  // namespace
