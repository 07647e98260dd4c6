// The application object: settings store, look, main frame, start-up.
#pragma once

#include <QApplication>
#include <memory>

namespace gorva {

class CMainFrame;
class IPrompt;

class CGorvaApp : public QApplication {
    Q_OBJECT
public:
    CGorvaApp(int& argc, char** argv);
    ~CGorvaApp() override;

    // Creates and shows the main frame and reopens the last project.
    CMainFrame* InitInstance();

private:
    std::unique_ptr<IPrompt> prompt_;
    std::unique_ptr<CMainFrame> frame_;
};

}  // namespace gorva
