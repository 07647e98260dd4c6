// The command table: every command of the workbench by its numeric id, with its QAction.
// Routing: a command (or the question whether it is enabled) is first offered to each
// registered command target in registration order; the first that answers wins; otherwise
// the frame's own handler decides.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include "project/node_commands.h"

class QAction;

namespace gorva {

// Toolbar layouts store these ids in the settings ("mainframe/toolbars/…"): never renumber
// one, only add new ids.
enum CommandId : int {
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_CLOSE = 57602,  // closes the active parser editor
    ID_FILE_EXPORT_PARSER = 32856,
    ID_SETTINGS = 32852,
    ID_APP_EXIT = 57665,
    ID_EDIT_UNDO = 57643,
    ID_EDIT_REDO = 57644,
    ID_EDIT_CUT = 57635,
    ID_EDIT_COPY = 57634,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_SELECT_ALL = 32828,
    ID_EDIT_DELETE = 32786,
    ID_NODE_NONE = 32813,
    ID_NODE_CLEARTEXT = 32814,
    ID_NODE_PUSHTAG = 32815,
    ID_NODE_POPTAG = 32816,
    ID_NODE_SETATTR = 32817,
    ID_NODE_SETATTRTEXT = 32818,
    ID_NODE_SETTEXT = 32819,
    ID_NODE_PUSHTEXT = 32872,
    ID_NODE_POPTEXT = 32873,
    ID_NODE_DESC = 32877,
    // The same commands from the canvas's context menu: the node goes where it was opened.
    ID_CTX_NODE_NONE = 32821,
    ID_CTX_NODE_CLEARTEXT = 32822,
    ID_CTX_NODE_PUSHTAG = 32823,
    ID_CTX_NODE_POPTAG = 32824,
    ID_CTX_NODE_SETATTR = 32825,
    ID_CTX_NODE_SETATTRTEXT = 32826,
    ID_CTX_NODE_SETTEXT = 32827,
    ID_CTX_NODE_PUSHTEXT = 32868,
    ID_CTX_NODE_POPTEXT = 32869,
    ID_CTX_NODE_DESC = 32879,
    ID_RUN = 32842,
    ID_EDIT_TESTCODE = 32850,
    ID_PROJECT_SETTINGS = 32862,
    ID_VIEW_STATUS_BAR = 59393,
    ID_LOOK_FIRST = 210,
    ID_LOOK_LAST = 218,
    ID_HELP = 32863,
    ID_APP_ABOUT = 57664,
    ID_TOOLBAR_CUSTOMIZE = 126,
    ID_WINDOW_MANAGER = 131,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
    ID_OUTPUT_CLEAR = 32845,
    ID_XML_EXPAND_ALL = 32858,
    ID_XML_COLLAPSE_ALL = 32859,
    // The XML pane's copy and save, and cancelling a run: numbered apart, from 33000 on.
    ID_XML_COPY = 33000,
    ID_XML_SAVE = 33001,
    ID_RUN_CANCEL = 33002,
    ID_NODE_ADD_MENU = 33003,
    ID_RUN_SHOW_PATH = 33004,     // draws the last successful run's path on the graphs
    ID_RUN_CLEAR_MARKS = 33005,   // takes the run marks off every graph
    ID_LINK_PRIORITY_UP = 33006,  // the selected link is tried one place earlier
    ID_LINK_PRIORITY_DOWN = 33007,
    ID_RUN_LIVE = 33008,        // live runs on or off (checkable)
    ID_TEST_TEXT_SAVE = 33009,  // saves the test-text pane's text
    ID_SAMPLE_ADD = 33010,      // saves the test text as a new sample
    ID_SAMPLE_ACCEPT = 33011,   // the selected sample's output becomes its expected XML
    ID_SAMPLES_RUN = 33012,     // runs every sample
    ID_COVERAGE_SHOW = 33013,   // the samples' coverage on the graphs (checkable)
    ID_REPLAY = 33014,          // replays the last run step by step (checkable)
    ID_REPLAY_NEXT = 33015,
    ID_REPLAY_PREV = 33016,
    ID_REPLAY_TO_CARET = 33017,  // replays up to the step that read the text's caret
    ID_SPAN_NEXT = 33018,        // the next span the selected node produced in the test text
    ID_SPAN_PREV = 33019,
    // The project tree's own commands (its toolbar and context menu).
    ID_NEW_GROUP = 143,
    ID_NEW_PARSER = 144,
    ID_SET_START_PARSER = 32846,
    ID_TREE_DELETE = 32773,
    ID_TREE_RENAME = 32774,  // the parser-editing toolbar's drop-down of the node commands
};

// The two commands that add a node of each command (by command value): from the menu bar or a
// toolbar (the node goes to the middle of the visible area), and from the canvas's context menu
// (it goes where the menu was opened). Zero for a command the menus never offer.
struct NodeAddIds {
    int add;
    int addHere;
};
inline constexpr NodeAddIds kNodeAddIds[document::kNodeCommandCount] = {
    {0, 0},  // Start
    {0, 0},  // End
    {ID_NODE_NONE, ID_CTX_NODE_NONE},
    {ID_NODE_CLEARTEXT, ID_CTX_NODE_CLEARTEXT},
    {ID_NODE_PUSHTAG, ID_CTX_NODE_PUSHTAG},
    {ID_NODE_POPTAG, ID_CTX_NODE_POPTAG},
    {ID_NODE_SETATTR, ID_CTX_NODE_SETATTR},
    {ID_NODE_SETATTRTEXT, ID_CTX_NODE_SETATTRTEXT},
    {ID_NODE_SETTEXT, ID_CTX_NODE_SETTEXT},
    {ID_NODE_PUSHTEXT, ID_CTX_NODE_PUSHTEXT},
    {ID_NODE_POPTEXT, ID_CTX_NODE_POPTEXT},
    {ID_NODE_DESC, ID_CTX_NODE_DESC},
};

// The node command that the add command `id` adds, and in `here` whether it is the context
// menu's form; -1 for any other command.
int NodeCommandOfAddId(int id, bool* here = nullptr) noexcept;

class ICommandTarget {
public:
    virtual ~ICommandTarget() = default;
    // True when the target handled the command.
    virtual bool OnCommand(int id) = 0;
    // True when the target decides the command's state; *enabled receives it.
    virtual bool OnUpdateCommand(int id, bool* enabled) = 0;
};

class CommandTable : public QObject {
    Q_OBJECT
public:
    explicit CommandTable(QObject* parent = nullptr) : QObject(parent) {}

    // Creates the action of a command; triggering it routes the command.
    QAction* Add(int id, const QString& text, const QString& shortcut = QString());
    QAction* Action(int id) const { return actions_.value(id); }
    QList<int> Ids() const { return order_; }

    void AddTarget(ICommandTarget* target) { targets_.append(target); }
    void RemoveTarget(ICommandTarget* target) { targets_.removeAll(target); }

    // The frame's own handling, asked after the targets.
    std::function<bool(int)> handler;
    std::function<bool(int, bool*)> updater;

    // Routes a command; false when nobody handled it.
    bool Execute(int id);
    // Refreshes the enabled state of every action.
    void UpdateAll();

private:
    QHash<int, QAction*> actions_;
    QList<int> order_;
    QList<ICommandTarget*> targets_;
};

}  // namespace gorva
