// Starting the external editor on the test text, without a shell.
#pragma once

#include <QString>
#include <QStringList>

#include "app/settings_store.h"

namespace gorva {

// The program and its arguments for opening path (at row/column when both are >= 0, 0-based).
// The argument template is split into words first (quotes group words, as a shell would) and
// the markers are replaced inside each word, so a path with spaces stays one argument and no
// text of the path can become an option or a command.
struct EditorCommand {
    QString program;
    QStringList arguments;
};
EditorCommand MakeEditorCommand(const EditorSettings& settings, const QString& path, int row,
                                int column);

// Starts the editor detached; false when it cannot be started.
bool StartEditor(const EditorSettings& settings, const QString& path, int row, int column);

}  // namespace gorva
