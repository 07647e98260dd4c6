/*
 * Reads and writes the workbench's per-user settings. Each function opens its own QSettings under
 * the same organization and application names, so the calls share no state and need no order.
 * Readers fall back to built-in defaults when a key was never stored. The live-run and look
 * readers also replace stored values outside their known range with the default.
 */
#include "app/settings_store.h"

#include <QSettings>

namespace gorva {

EditorSettings ReadEditorSettings() {
    QSettings s(QStringLiteral("Merod"), QStringLiteral("Gorva"));
    // The struct's member defaults serve as the fallbacks, so a key that was never stored keeps
    // its built-in value.
    EditorSettings d;
    s.beginGroup(QStringLiteral("settingdata"));
    d.editorPath = s.value(QStringLiteral("editorpath"), d.editorPath).toString();
    d.editorArgs = s.value(QStringLiteral("editorargs"), d.editorArgs).toString();
    d.editorArgsRow = s.value(QStringLiteral("editorargsrow"), d.editorArgsRow).toString();
    d.editorEncode = static_cast<TestEncoding>(
        s.value(QStringLiteral("editorencode"), static_cast<int>(d.editorEncode)).toInt());
    return d;
}

void WriteEditorSettings(const EditorSettings& d) {
    QSettings s(QStringLiteral("Merod"), QStringLiteral("Gorva"));
    // beginGroup puts these keys under "settingdata", matching the keys ReadEditorSettings reads
    // back.
    s.beginGroup(QStringLiteral("settingdata"));
    s.setValue(QStringLiteral("editorpath"), d.editorPath);
    s.setValue(QStringLiteral("editorargs"), d.editorArgs);
    s.setValue(QStringLiteral("editorargsrow"), d.editorArgsRow);
    s.setValue(QStringLiteral("editorencode"), static_cast<int>(d.editorEncode));
}

QString ReadLastFile() {
    QSettings s(QStringLiteral("Merod"), QStringLiteral("Gorva"));
    // Returns an empty string when no file has been stored.
    return s.value(QStringLiteral("mainframe/lastfile")).toString();
}

void WriteLastFile(const QString& path) {
    QSettings s(QStringLiteral("Merod"), QStringLiteral("Gorva"));
    s.setValue(QStringLiteral("mainframe/lastfile"), path);
}

WindowLayout ReadWindowLayout() {
    QSettings s(QStringLiteral("Merod"), QStringLiteral("Gorva"));
    // Either array is empty when its key was never written.
    return {s.value(QStringLiteral("workspace/geometry")).toByteArray(),
            s.value(QStringLiteral("workspace/state")).toByteArray()};
}

void WriteWindowLayout(const WindowLayout& layout) {
    QSettings s(QStringLiteral("Merod"), QStringLiteral("Gorva"));
    s.setValue(QStringLiteral("workspace/geometry"), layout.geometry);
    s.setValue(QStringLiteral("workspace/state"), layout.state);
}

LiveSetting ReadLiveSetting() {
    QSettings s(QStringLiteral("Merod"), QStringLiteral("Gorva"));
    const int v = s.value(QStringLiteral("settingdata/liverun"), int(kLiveAuto)).toInt();
    // Any stored value other than off or on, such as 7, reads as kLiveAuto, and so does a missing
    // key.
    return v == kLiveOff || v == kLiveOn ? LiveSetting(v) : kLiveAuto;
}

void WriteLiveSetting(LiveSetting live) {
    QSettings s(QStringLiteral("Merod"), QStringLiteral("Gorva"));
    s.setValue(QStringLiteral("settingdata/liverun"), int(live));
}

int ReadLook() {
    QSettings s(QStringLiteral("Merod"), QStringLiteral("Gorva"));
    const int look = s.value(QStringLiteral("workspace/ApplicationLook"), 215).toInt();
    // A stored 300 or 0 reads as 215, as does a missing key.
    return look >= 210 && look <= 218 ? look : 215;
}

void WriteLook(int look) {
    QSettings s(QStringLiteral("Merod"), QStringLiteral("Gorva"));
    s.setValue(QStringLiteral("workspace/ApplicationLook"), look);
}

}  // namespace gorva
