// The main() of every Qt test program of the workbench: a QApplication under the offscreen
// platform whose settings and data folders are temporary, never the user's.
#pragma once

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace gorva_test {

// Runs `run` inside a QApplication whose settings and data folders are temporary, never the
// user's; answers its result as the exit status.
inline int RunWithTemporaryHome(int argc, char** argv, const std::function<int()>& run) {
    QTemporaryDir config, data;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    // Live runs would start runs of their own between a test's steps: off unless a test of
    // them turns them on.
    QSettings(QStringLiteral("Merod"), QStringLiteral("Gorva"))
        .setValue(QStringLiteral("settingdata/liverun"), 0);
    return run();
}

}  // namespace gorva_test

// The main() of a test program that runs the QObject test class T.
#define GORVA_QT_TEST_MAIN(T)                                     \
    int main(int argc, char** argv) {                             \
        return gorva_test::RunWithTemporaryHome(argc, argv, [&] { \
            T test;                                               \
            return QTest::qExec(&test, argc, argv);               \
        });                                                       \
    }
