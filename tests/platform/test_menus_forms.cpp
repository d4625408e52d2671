/*
 * Checks how menu items, anchored children and group box children behave. Items come from ItemSpec
 * through AddItem, radio items share a group from NewRadioGroup, and OnClick attaches the handler
 * that Click drives. Marks set by the program through FlipCheck or setChecked must not reach that
 * handler. Anchored children move only when ApplyAnchors runs. Group box children are placed by
 * SetBounds and read back by LeftOf and TopOf, all relative to ClientOrigin.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QGroupBox>
#include <QMenu>
#include <QWidget>

#include "platform/forms.h"
#include "platform/menus.h"

namespace {

using platform::ItemKind;
using platform::ItemSpec;

TEST(Menus, KindsDecideWhoChangesTheCheckMark) {
    QMenu menu;
    QActionGroup* group = platform::NewRadioGroup(&menu, "g");
    QAction* cmd = platform::AddItem(&menu, ItemSpec{"cmd", "&Close!", ItemKind::Command, false, ""});
    QAction* check = platform::AddItem(&menu, ItemSpec{"check", "Show Red", ItemKind::Check, false, ""});
    // The fifth field becomes the status tip with its blanks kept, as the check below shows.
    QAction* manual = platform::AddItem(&menu, ItemSpec{"manual", "Freeze!", ItemKind::ManualCheck, false, " hint "});
    QAction* r1 = platform::AddItem(&menu, ItemSpec{"r1", "One", ItemKind::Radio, true, ""}, group);
    QAction* r2 = platform::AddItem(&menu, ItemSpec{"r2", "Two", ItemKind::Radio, false, ""}, group);

    std::vector<std::string> seen;  // name and check state when the handler runs
    // Each handler records the mark as it stands when the handler runs, so the log shows whether
    // the click changed the mark first.
    for (QAction* a : {cmd, check, manual, r1, r2})
        platform::OnClick(a,
                          [a, &seen] { seen.push_back(a->objectName().toStdString() + (a->isChecked() ? "+" : "-")); });

    EXPECT_FALSE(cmd->isCheckable());
    EXPECT_EQ(manual->statusTip(), QStringLiteral(" hint "));
    EXPECT_EQ(menu.findChild<QAction*>("manual"), manual);

    platform::Click(check);
    platform::Click(manual);
    platform::Click(r2);
    platform::Click(r2);  // choosing the checked radio item keeps it checked
    platform::Click(cmd);
    // A Check item is marked before its handler runs ("check+"), a ManualCheck item is left
    // unmarked for its handler to decide ("manual-"), a radio item is checked and stays checked on
    // a second click ("r2+" twice), and a command has no mark ("cmd-").
    EXPECT_EQ(seen, (std::vector<std::string>{"check+", "manual-", "r2+", "r2+", "cmd-"}));
    EXPECT_FALSE(r1->isChecked());
    EXPECT_FALSE(manual->isChecked());

    // Marks set by the program never run the handler.
    seen.clear();
    // The check item was marked by the click above, so the flip clears it; setting r1 clears r2
    // through the group, and neither step counts as a click.
    platform::FlipCheck(check);
    r1->setChecked(true);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(check->isChecked());
    EXPECT_FALSE(r2->isChecked());
}

TEST(Menus, KeyHintIsDisplayTextAfterATab) {
    QMenu menu;
    QAction* a = platform::AddItem(&menu, ItemSpec{"freezemn", "Freeze!", ItemKind::ManualCheck, false, ""});
    // The tab and the key name become part of the visible text only; no shortcut is bound to the
    // action.
    platform::AppendKeyHint(a, QStringLiteral("\t[Space]"));
    EXPECT_EQ(a->text(), QStringLiteral("Freeze!\t[Space]"));
    EXPECT_TRUE(a->shortcut().isEmpty());
}

struct AnchorCase {
    int anchors;
    QRect expected;  // of a child at (10, 20, 30, 40) after the parent grows from 200x100 to 260x150
};

TEST(Anchors, ChildrenFollowTheEdgesTheyAreAnchoredTo) {
    using namespace platform;
    // The parent grows by 60 in width and 50 in height: a bottom anchor moves y from 20 to 70, a
    // right anchor moves x from 10 to 70, and all four anchors stretch the size to 90 by 90.
    const AnchorCase cases[] = {
        {akLeft | akTop, QRect(10, 20, 30, 40)},
        {akLeft | akBottom, QRect(10, 70, 30, 40)},
        {akRight | akTop, QRect(70, 20, 30, 40)},
        {akLeft | akTop | akRight | akBottom, QRect(10, 20, 90, 90)},
    };
    for (const AnchorCase& c : cases) {
        QWidget parent;
        parent.resize(200, 100);
        auto* child = new QWidget(&parent);
        child->setGeometry(10, 20, 30, 40);
        SetAnchors(child, c.anchors);
        parent.resize(260, 150);
        ApplyAnchors(&parent);  // the parent is hidden: its resize event would come only when shown
        EXPECT_EQ(child->geometry(), c.expected) << c.anchors;
    }
}

TEST(Anchors, PositionSetBetweenResizesIsKeptAndShrinkingNeverGivesNegativeSizes) {
    using namespace platform;
    QWidget parent;
    parent.resize(200, 100);
    auto* bottom = new QWidget(&parent);
    auto* all = new QWidget(&parent);
    bottom->setGeometry(0, 50, 10, 10);
    all->setGeometry(0, 0, 100, 50);
    SetAnchors(bottom, akLeft | akBottom);
    SetAnchors(all, akLeft | akTop | akRight | akBottom);
    // The parent grows by 20, so the bottom-anchored child moves from 50 to 70.
    parent.resize(200, 120);
    ApplyAnchors(&parent);
    EXPECT_EQ(bottom->y(), 70);
    bottom->move(0, 30);  // placed by the program
    // With no resize since the last apply, the position the program set is left alone.
    ApplyAnchors(&parent);
    EXPECT_EQ(bottom->y(), 30);
    // The fully anchored child is 100 wide in a 200 wide parent; shrinking to 10 would give -90
    // without a floor at zero.
    parent.resize(10, 10);
    ApplyAnchors(&parent);
    EXPECT_GE(all->width(), 0);
    EXPECT_GE(all->height(), 0);
}

TEST(Forms, BoundsAreInsideTheGroupBoxClientArea) {
    QGroupBox box(QStringLiteral(" Caption "));
    box.resize(300, 200);
    auto* child = new QWidget(&box);
    // The coordinates count from the client area below the caption, and LeftOf and TopOf give the
    // same numbers back.
    platform::SetBounds(child, 12, 8, 100, 50);
    const QPoint o = platform::ClientOrigin(&box);
    EXPECT_GT(o.y(), 0) << "the caption is above the client area";
    EXPECT_EQ(child->geometry(), QRect(o.x() + 12, o.y() + 8, 100, 50));
    EXPECT_EQ(platform::LeftOf(child), 12);
    EXPECT_EQ(platform::TopOf(child), 8);
    platform::SetTop(child, 20);
    EXPECT_EQ(platform::TopOf(child), 20);
}

}  // namespace
