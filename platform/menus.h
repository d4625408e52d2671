// Main-menu items as the toolkit knows them, over QAction: commands, check
// items (with or without automatic checking), radio groups, and key hints.
//
// A check item flips its own mark when chosen unless automatic checking is
// off; then only its handler changes the mark. Radio items of one group clear
// each other's marks; a group may hold items of several settings (the caller
// decides what each item sets). Setting a mark by program (setChecked) never
// runs the item's handler.
//
// Threading: GUI thread only.
#pragma once

#include <QString>
#include <functional>

class QAction;
class QActionGroup;
class QMenu;
class QObject;

namespace platform {

enum class ItemKind { Command, Check, ManualCheck, Radio };

struct ItemSpec {
    const char* name;  // objectName
    QString caption;   // "&" marks the accelerator
    ItemKind kind = ItemKind::Command;
    bool checked = false;
    QString hint;  // shown in the status bar while the item is highlighted
};

// Appends a new item to menu. Radio items join group (which must be exclusive).
QAction* AddItem(QMenu* menu, const ItemSpec& item, QActionGroup* group = nullptr);
QAction* AddSeparator(QMenu* menu);

// An exclusive group: checking one item clears the others.
QActionGroup* NewRadioGroup(QObject* owner, const char* name);

// Runs handler when the user chooses the item (after the automatic check
// change, if any). For ManualCheck items the mark is as before the choice.
void OnClick(QAction* item, std::function<void()> handler);

// Chooses the item as the menu would: the automatic check change, then the
// handler; nothing for a disabled item.
void Click(QAction* item);

// Appends a key hint to the caption: suffix is "\t[Key]"; the tab puts it in
// the menu's key column. Display text only: no shortcut is registered.
void AppendKeyHint(QAction* item, const QString& suffix);

// Flips the check mark without running the handler.
void FlipCheck(QAction* item);

}  // namespace platform
