// The application object: settings store, look, main frame, start-up.
#pragma once

#include <QApplication>
#include <memory>

namespace gorva {

class MainWindow;
class IPrompt;

// Installs Qt's own Japanese texts (standard buttons, file dialogs), so that they match the
// rest of the workbench. False when the translation files are not installed (Qt's English
// texts stay).
bool InstallQtTranslations(QCoreApplication& app);

// Hands the primary screen's logical resolution to the renderer (image loaders and the canvas
// start from it); 96 dpi when there is no screen. Answers the value set.
float ApplyScreenResolution();

class GorvaApp : public QApplication {
    Q_OBJECT
public:
    GorvaApp(int& argc, char** argv);
    ~GorvaApp() override;

    // Creates and shows the main frame and reopens the last project.
    MainWindow* InitInstance();

private:
    std::unique_ptr<IPrompt> prompt_;
    std::unique_ptr<MainWindow> frame_;
};

}  // namespace gorva
