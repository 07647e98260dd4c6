#include "app/gorva_app.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QScreen>
#include <QTranslator>

#include "app/main_window.h"
#include "app/prompt.h"
#include "gorva_version.h"
#include "render/image_loader.h"

namespace gorva {

namespace {

// The program directory, which holds Help/index.htm, examples/ and testcode.txt: the folder of
// the executable when the help page is there (the build tree), else ../share/gorva beside it
// when the help page is there (the installed layout: bin/gorva, share/gorva/), else the
// executable's folder.
QString ProgramDir(const QString& executableDir) {
    if (QFileInfo::exists(executableDir + QStringLiteral("/Help/index.htm"))) return executableDir;
    const QString installed = QDir::cleanPath(executableDir + QStringLiteral("/../share/gorva"));
    if (QFileInfo::exists(installed + QStringLiteral("/Help/index.htm"))) return installed;
    return executableDir;
}

}  // namespace

float ApplyScreenResolution() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    korvel::SetScreenResolution(dpi > 0 ? float(dpi) : 96.0f);
    return korvel::ScreenResolution();
}

bool InstallQtTranslations(QCoreApplication& app) {
    auto* qt = new QTranslator(&app);
    if (!qt->load(QStringLiteral("qtbase_ja"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qt;
        return false;
    }
    return QCoreApplication::installTranslator(qt);
}

GorvaApp::GorvaApp(int& argc, char** argv) : QApplication(argc, argv) {
    InstallQtTranslations(*this);
    ApplyScreenResolution();
    setOrganizationName(QStringLiteral("Merod"));
    setApplicationName(QStringLiteral("Gorva"));
    setApplicationVersion(QStringLiteral(GORVA_VERSION));
    prompt_ = std::make_unique<DialogPrompt>();
}

GorvaApp::~GorvaApp() = default;

MainWindow* GorvaApp::InitInstance() {
    frame_ = std::make_unique<MainWindow>(prompt_.get(), ProgramDir(applicationDirPath()));
    frame_->show();
    frame_->StartUp();
    return frame_.get();
}

}  // namespace gorva
