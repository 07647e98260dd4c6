// The per-user settings store: QSettings("Merod", "Gorva"), groups "settingdata",
// "mainframe" and "workspace". Tests point it at a temporary folder.
#pragma once

#include <QByteArray>
#include <QString>

#include "app/text_decode.h"

namespace gorva {

// How the external editor is started and how the test text is read.
struct EditorSettings {
    QString editorPath = QStringLiteral("xdg-open");
    QString editorArgs = QStringLiteral("%file");
    QString editorArgsRow = QStringLiteral("%file");
    TestEncoding editorEncode = kEncodingUtf8;
    friend bool operator==(const EditorSettings&, const EditorSettings&) = default;
};

EditorSettings ReadEditorSettings();
void WriteEditorSettings(const EditorSettings& s);

QString ReadLastFile();
void WriteLastFile(const QString& path);

// The main window's geometry and its docks' and toolbars' layout ("workspace/geometry",
// "workspace/state"), as QMainWindow saves them; empty when never stored.
struct WindowLayout {
    QByteArray geometry;
    QByteArray state;
};
WindowLayout ReadWindowLayout();
void WriteWindowLayout(const WindowLayout& layout);

// Live runs: the user's choice, or kLiveAuto when never made (then on for texts under 1 MB).
enum LiveSetting : int { kLiveAuto = -1, kLiveOff = 0, kLiveOn = 1 };
LiveSetting ReadLiveSetting();
void WriteLiveSetting(LiveSetting live);

// Visual look id 210 … 218; 215 when unset or out of range.
int ReadLook();
void WriteLook(int look);

}  // namespace gorva
