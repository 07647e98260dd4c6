#include "app/commands.h"

#include <QAction>
#include <QKeySequence>

namespace gorva {

QAction* CommandTable::Add(int id, const QString& text, const QString& shortcut) {
    auto* action = new QAction(text, this);
    action->setData(id);
    if (!shortcut.isEmpty()) action->setShortcut(QKeySequence(shortcut));
    connect(action, &QAction::triggered, this, [this, id] { Execute(id); });
    actions_.insert(id, action);
    order_.append(id);
    return action;
}

bool CommandTable::Execute(int id) {
    // A target may unregister itself while handling: walk a copy.
    const QList<ICommandTarget*> targets = targets_;
    for (ICommandTarget* t : targets)
        if (t->OnCommand(id)) return true;
    return handler && handler(id);
}

void CommandTable::UpdateAll() {
    for (auto it = actions_.begin(); it != actions_.end(); ++it) {
        bool enabled = true;
        bool decided = false;
        for (ICommandTarget* t : targets_)
            if ((decided = t->OnUpdateCommand(it.key(), &enabled))) break;
        if (!decided && updater) decided = updater(it.key(), &enabled);
        // As in any command-routing frame, a command nobody answers for is disabled.
        it.value()->setEnabled(decided && enabled);
    }
}

}  // namespace gorva
