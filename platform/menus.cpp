#include "platform/menus.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QVariant>

namespace platform {
namespace {
const char* const kManualProperty = "orvexManualCheck";
}

QAction* AddItem(QMenu* menu, const ItemSpec& item, QActionGroup* group) {
    auto* a = new QAction(item.caption, menu);
    a->setObjectName(QString::fromLatin1(item.name));
    if (item.kind != ItemKind::Command) {
        a->setCheckable(true);
        a->setChecked(item.checked);
    }
    if (item.kind == ItemKind::ManualCheck) a->setProperty(kManualProperty, true);
    if (item.kind == ItemKind::Radio && group) group->addAction(a);
    if (!item.hint.isEmpty()) {
        a->setStatusTip(item.hint);
        a->setToolTip(item.hint);
    }
    // Menus never take key shortcuts from the caption: the window's key
    // handlers own the keys.
    a->setShortcutContext(Qt::WidgetShortcut);
    menu->addAction(a);
    return a;
}

QAction* AddSeparator(QMenu* menu) { return menu->addSeparator(); }

QActionGroup* NewRadioGroup(QObject* owner, const char* name) {
    auto* g = new QActionGroup(owner);
    g->setObjectName(QString::fromLatin1(name));
    g->setExclusive(true);
    return g;
}

void OnClick(QAction* item, std::function<void()> handler) {
    QObject::connect(item, &QAction::triggered, item, [item, handler = std::move(handler)](bool checked) {
        if (item->property(kManualProperty).toBool() && item->isCheckable()) {
            // Qt has already flipped the mark; the handler decides.
            item->setChecked(!checked);
        }
        if (handler) handler();
    });
}

void Click(QAction* item) {
    // A disabled item cannot be chosen (QAction::trigger would still emit).
    if (item->isEnabled()) item->trigger();
}

void AppendKeyHint(QAction* item, const QString& suffix) { item->setText(item->text() + suffix); }

void FlipCheck(QAction* item) { item->setChecked(!item->isChecked()); }

}  // namespace platform
