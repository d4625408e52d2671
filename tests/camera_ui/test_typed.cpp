// Values typed into the numeric fields of the settings window, through real
// keys and focus changes: they take effect on Enter and when the field is
// left; what the field shows is what is used and what is saved.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <fstream>
#include <sstream>

#include "app/appstate.h"
#include "camera/kameroveOkno_p.h"
#include "camui_fixture.h"
#include "platform/updown.h"

namespace camuitest {
namespace {

enum class Leave { Tab, Enter, Click };

void Type(QLineEdit* edit, const char* text) {
    edit->setFocus();
    ASSERT_TRUE(RunUntil([edit] { return edit->hasFocus(); }));
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QString::fromLatin1(text));
}

class TypedValues : public CameraUi {
  protected:
    void StartShown(bool connected) {
        StartWithCamera(connected);
        k->show();
        k->activateWindow();
        QApplication::setActiveWindow(k);
        ASSERT_TRUE(RunUntil([this] { return k->isActiveWindow(); }));
    }

    void TypeAndLeave(QLineEdit* edit, const char* text, Leave how) {
        Type(edit, text);
        switch (how) {
            case Leave::Tab:
                QTest::keyClick(edit, Qt::Key_Tab);
                break;
            case Leave::Enter:
                QTest::keyClick(edit, Qt::Key_Return);
                break;
            case Leave::Click:
                // The focus goes elsewhere, as a mouse click gives it.
                k->FlipStripCB->setFocus(Qt::MouseFocusReason);
                break;
        }
        if (how != Leave::Enter) {
            ASSERT_FALSE(edit->hasFocus());
        }
    }
};

struct Case {
    const char* what;
    const char* edit;  // its object name
    const char* typed;
    Leave how;
    int* state;          // what the program uses
    int want;            // there and in the field
    const char* status;  // part of the status text; nullptr: none expected
};

// Each field with each way of leaving it, and values the range cuts or that
// are no number at all.
TEST_F(TypedValues, TakeEffectOnEnterAndWhenTheFieldIsLeft) {
    StartShown(false);
    const Case cases[] = {
        {"minimum, Tab", "nmminle", "395", Leave::Tab, &kp::nmMin, 395, nullptr},
        {"minimum, Enter", "nmminle", "405", Leave::Enter, &kp::nmMin, 405, nullptr},
        {"maximum, clicked away", "nmmaxle", "800", Leave::Click, &kp::nmMax, 800, nullptr},
        {"level cut, Tab", "levcutle", "24", Leave::Tab, &kp::levelCut, 24, nullptr},
        {"level cut, Enter", "levcutle", "30", Leave::Enter, &kp::levelCut, 30, nullptr},
        {"level cut above its range", "levcutle", "300", Leave::Click, &kp::levelCut, 255,
         "Level Cut: 300 is outside -1..255; 255 is used"},
        {"maximum beyond its range", "nmmaxle", "99999", Leave::Enter, &kp::nmMax, 5002,
         "Maximum: 99999 is outside 3..5002; 5002 is used"},
        {"minimum no number", "nmminle", "39o", Leave::Tab, &kp::nmMin, 405,
         "Minimum: \"39o\" is not a whole number; 405 is kept"},
        {"level cut no number", "levcutle", "", Leave::Enter, &kp::levelCut, 255,
         "Level Cut: \"\" is not a whole number; 255 is kept"},
        {"minimum over the maximum", "nmminle", "5010", Leave::Tab, &kp::nmMin, 5000,
         "Minimum: 5010 is outside 2..5000; 5000 is used"},
        {"minimum back below", "nmminle", "420", Leave::Tab, &kp::nmMin, 420, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* edit = k->findChild<QLineEdit*>(QLatin1String(c.edit));
        ASSERT_NE(edit, nullptr);
        k->SetStatusText(QString());
        TypeAndLeave(edit, c.typed, c.how);
        EXPECT_EQ(*c.state, c.want);
        EXPECT_EQ(edit->text(), QString::number(c.want));
        const QString status = c.status ? QStringLiteral(" ") + QString::fromUtf8(c.status) : QString();
        EXPECT_EQ(k->StatusText(), status);
    }
    // The wavelength scale is rebuilt for the range that is shown.
    const QString scale = k->pxnmlab->text();
    TypeAndLeave(k->nmmaxle, "850", Leave::Tab);
    ASSERT_TRUE(RunUntil([&] { return k->pxnmlab->text() != scale; }));
    // A minimum typed over the maximum is taken as typed (the scale runs backwards), and said.
    TypeAndLeave(k->nmminle, "900", Leave::Tab);
    EXPECT_EQ(kp::nmMin, 900);
    EXPECT_EQ(k->StatusText(), QStringLiteral(" Minimum 900 nm is not below Maximum 850 nm"));
}

// The strip fields and the camera's controls go the same way.
TEST_F(TypedValues, StripFieldsAndCameraControlsToo) {
    StartShown(true);
    TypeAndLeave(k->toped, "240", Leave::Tab);
    EXPECT_EQ(k->topud->StoredPosition(), 240);
    ASSERT_TRUE(RunUntil([] { return kp::stripTop == 239; }));  // the strip's first row counts from 0
    TypeAndLeave(k->righted, "1000", Leave::Click);
    ASSERT_TRUE(RunUntil([] { return kp::stripWidth == 1000; }));

    ASSERT_TRUE(k->ContrastLE->isEnabled());
    TypeAndLeave(k->ContrastLE, "40", Leave::Tab);
    EXPECT_EQ(kp::contrast, 40);
    EXPECT_EQ(k->MVid1->GetFeature(camui::CID_CONTRAST).value, 40);
    TypeAndLeave(k->ContrastLE, "x", Leave::Enter);
    EXPECT_EQ(k->ContrastLE->text(), QStringLiteral("40"));
    EXPECT_EQ(k->StatusText(), QStringLiteral(" Contrast: \"x\" is not a whole number; 40 is kept"));
}

// Saving while the typed value is still in its field saves it, and it takes
// effect as well: what is saved is what is shown and used.
TEST_F(TypedValues, SavingTakesWhatTheFieldsShow) {
    StartShown(false);
    kp::currentConfigFile = home_ + "/typed.orvex";
    Type(k->nmminle, "395");
    Type(k->levcutle, "12");
    Type(k->nmmaxle, "830");  // the field still has the focus
    k->savecurconfig->trigger();
    std::ifstream in(kp::currentConfigFile);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Low_nm=395\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("High_nm=830\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("LevelCut=12\n"), std::string::npos) << text.str();
    EXPECT_EQ(kp::nmMin, 395);
    EXPECT_EQ(kp::nmMax, 830);
    EXPECT_EQ(kp::levelCut, 12);
}

}  // namespace
}  // namespace camuitest
