// The build's version (project() in the top CMakeLists.txt) as the workbench shows it: in the
// About box and as the application's version.
#include <QLabel>
#include <QTest>

#include "app/dialogs/about_dialog.h"
#include "app/gorva_app.h"
#include "gorva_version.h"

namespace {

class AboutTest : public QObject {
    Q_OBJECT
private slots:
    void aboutBoxAndApplicationCarryTheBuildVersion() {
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral(GORVA_VERSION));
        gorva::AboutDialog dlg;
        auto* label = dlg.findChild<QLabel*>(QStringLiteral("version"));
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Gorva バージョン " GORVA_VERSION));
    }
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    gorva::GorvaApp app(argc, argv);
    AboutTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "about_test.moc"
