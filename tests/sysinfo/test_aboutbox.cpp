/*
 * Opens the About box and checks its title, its icon, its single OK button and its text against
 * the About text built from the application's state.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "app/appstate.h"
#include "sysinfo/aboutbox.h"
#include "sysinfo/buildinfo.h"

namespace {

TEST(AboutBox, ShowsTheAboutTextWithOneOkButtonAndNoIcon) {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::Warning;
    QList<QAbstractButton*> buttons;
    QMessageBox::StandardButton okButton = QMessageBox::NoButton;
    bool found = false;
    // The box runs its own modal loop, so this zero-delay timer fires inside it. It records the
    // box and accepts it, which lets ShowAboutBox return.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        found = true;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->buttons();
        okButton = box->standardButton(buttons.value(0));
        box->accept();
    });
    sysinfo::ShowAboutBox(nullptr);
    ASSERT_TRUE(found);
    EXPECT_EQ(title, "ORVEX");
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_EQ(buttons.size(), 1);
    EXPECT_EQ(okButton, QMessageBox::Ok);
    EXPECT_EQ(text.toStdString(), sysinfo::AboutText(sysinfo::GatherAboutFacts(kp::AppState())));
}

}  // namespace
