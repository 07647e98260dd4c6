#include "app/commands.h"

#include <QAction>
#include <QKeySequence>
#include <QRegularExpression>

namespace gorva {

namespace {

// A menu text as a toolbar button shows it: without its mnemonic ("(&N)" or a bare "&") and
// without the ellipsis that promises a dialog.
QString ButtonText(QString text) {
    static const QRegularExpression mnemonic(QStringLiteral("\\(&.\\)"));
    text.remove(mnemonic);
    if (text.endsWith(QLatin1String("..."))) text.chop(3);
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text.trimmed();
}

// A command the "add node" menus offer (a menu place in kNodeCommands) has both ids, any other
// none, and no id adds two commands.
constexpr bool AddIdsComplete() {
    for (int c = 0; c < document::kNodeCommandCount; ++c) {
        const bool offered = document::kNodeCommands[c].menuOrder >= 0;
        if (offered != (kNodeAddIds[c].add != 0) || offered != (kNodeAddIds[c].addHere != 0))
            return false;
        for (int d = 0; d < c && offered; ++d)
            if (kNodeAddIds[d].add == kNodeAddIds[c].add ||
                kNodeAddIds[d].addHere == kNodeAddIds[c].addHere)
                return false;
    }
    return true;
}
static_assert(AddIdsComplete(), "kNodeAddIds: both ids for an offered command, each id once");

}  // namespace

int NodeCommandOfAddId(int id, bool* here) noexcept {
    if (id == 0) return -1;
    for (int c = 0; c < document::kNodeCommandCount; ++c) {
        if (kNodeAddIds[c].add != id && kNodeAddIds[c].addHere != id) continue;
        if (here) *here = kNodeAddIds[c].addHere == id;
        return c;
    }
    return -1;
}

QAction* CommandTable::Add(int id, const QString& text, const QString& shortcut) {
    auto* action = new QAction(text, this);
    action->setIconText(ButtonText(text));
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
