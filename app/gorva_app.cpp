#include "app/gorva_app.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

#include "app/main_frame.h"
#include "app/prompt.h"
#include "gorva_version.h"

namespace gorva {

bool InstallQtTranslations(QCoreApplication& app) {
    auto* qt = new QTranslator(&app);
    if (!qt->load(QStringLiteral("qtbase_ja"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qt;
        return false;
    }
    return QCoreApplication::installTranslator(qt);
}

CGorvaApp::CGorvaApp(int& argc, char** argv) : QApplication(argc, argv) {
    InstallQtTranslations(*this);
    setOrganizationName(QStringLiteral("Merod"));
    setApplicationName(QStringLiteral("Gorva"));
    setApplicationVersion(QStringLiteral(GORVA_VERSION));
    prompt_ = std::make_unique<DialogPrompt>();
}

CGorvaApp::~CGorvaApp() = default;

CMainFrame* CGorvaApp::InitInstance() {
    frame_ = std::make_unique<CMainFrame>(prompt_.get(), applicationDirPath());
    frame_->show();
    frame_->StartUp();
    return frame_.get();
}

}  // namespace gorva
