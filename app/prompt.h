// Every message box and file dialog of the workbench goes through one small interface, so
// that tests can answer them.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace gorva {

class IPrompt {
public:
    enum Buttons { kOk, kYesNoCancel };
    enum Icon { kInformation, kQuestion, kError };
    enum Answer { kAnswerOk, kAnswerYes, kAnswerNo, kAnswerCancel };

    virtual ~IPrompt() = default;
    // detail, when not empty, says why (which file, which reason, where to change it); it is
    // shown under the text, which stays the string table's.
    virtual Answer Message(QWidget* parent, const QString& text, const QString& caption,
                           Buttons buttons, Icon icon, const QString& detail = QString()) = 0;
    // filter in the "Desc (*.ext)|*.ext|…||" form; an empty answer means cancelled.
    virtual QString SaveFileName(QWidget* parent, const QString& filter,
                                 const QString& defaultSuffix) = 0;
    virtual QString OpenFileName(QWidget* parent, const QString& filter) = 0;
};

// The prompt on real dialogs (QMessageBox, QFileDialog).
class DialogPrompt : public IPrompt {
public:
    Answer Message(QWidget* parent, const QString& text, const QString& caption, Buttons buttons,
                   Icon icon, const QString& detail = QString()) override;
    QString SaveFileName(QWidget* parent, const QString& filter,
                         const QString& defaultSuffix) override;
    QString OpenFileName(QWidget* parent, const QString& filter) override;
};

// Asks whether to save before unsaved changes are dropped: true when the caller may go on (Yes
// and `save` succeeded, or No), false on Cancel or a failed save.
bool AskToSave(IPrompt* prompt, QWidget* parent, const QString& text, const QString& caption,
               const QString& detail, const std::function<bool()>& save);

// "Gorva プロジェクト (*.gvr)|*.gvr|すべてのファイル (*.*)|*.*||" ->
// "Gorva プロジェクト (*.gvr);;すべてのファイル (*)".
QString ToQtFilter(const QString& filter);

}  // namespace gorva
