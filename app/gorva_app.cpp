#include "app/gorva_app.h"

#include <QIcon>

#include "app/main_frame.h"
#include "app/prompt.h"

namespace gorva {

CGorvaApp::CGorvaApp(int& argc, char** argv) : QApplication(argc, argv) {
    setOrganizationName(QStringLiteral("Merod"));
    setApplicationName(QStringLiteral("Gorva"));
    setApplicationVersion(QStringLiteral("0.9"));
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
