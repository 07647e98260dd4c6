/*
 * Turns the editor settings into a program and an argument list, choosing the row template only
 * when both row and column are non-negative. StartEditor launches the result detached and returns
 * false when the program path is empty or the start fails.
 */
#include "app/external_editor.h"

#include <QProcess>

namespace gorva {

namespace {

// Replaces the markers in one left-to-right pass, so that text inserted for one marker (a path
// containing "%row") is never taken for another.
QString Substitute(const QString& word, const QString& path, int row, int column, bool positioned) {
    QString out;
    for (int i = 0; i < word.size();) {
        auto at = [&](const char* marker) { return word.mid(i).startsWith(QLatin1String(marker)); };
        if (at("%file")) {
            out += path;
            i += 5;
        } else if (positioned && at("%row")) {
            // Row and column arrive 0-based and are written 1-based, so row 4, column 0 becomes
            // "5" and "1".
            out += QString::number(row + 1);
            i += 4;
        } else if (positioned && at("%column")) {
            out += QString::number(column + 1);
            i += 7;
        } else {
            // When no position is given, "%row" and "%column" are copied through as literal text.
            out += word[i++];
        }
    }
    return out;
}

}  // namespace

EditorCommand MakeEditorCommand(const EditorSettings& settings, const QString& path, int row,
                                int column) {
    const bool positioned = row >= 0 && column >= 0;
    EditorCommand cmd;
    cmd.program = settings.editorPath;
    for (const QString& word :
         QProcess::splitCommand(positioned ? settings.editorArgsRow : settings.editorArgs))
        cmd.arguments << Substitute(word, path, row, column, positioned);
    return cmd;
}

bool StartEditor(const EditorSettings& settings, const QString& path, int row, int column) {
    const EditorCommand cmd = MakeEditorCommand(settings, path, row, column);
    if (cmd.program.isEmpty()) return false;
    return QProcess::startDetached(cmd.program, cmd.arguments);
}

}  // namespace gorva
