// The two settings sheets: the environment (external editor and test-text encoding) and the
// project (document element, XML encoding and DOCTYPE). Each is a one-page sheet with OK and
// Cancel; controls carry their numeric ids as object names ("ctl1001" …) for tests.
#pragma once

#include <QDialog>

#include "app/settings_store.h"
#include "project/document.h"

class QComboBox;
class QLineEdit;

namespace gorva {

class IPrompt;

class ExternalEditorPage : public QWidget {
    Q_OBJECT
public:
    explicit ExternalEditorPage(IPrompt* prompt, QWidget* parent = nullptr);
    void SetValues(const EditorSettings& s);
    EditorSettings Values() const;
    void Browse();

private:
    IPrompt* prompt_;
    QLineEdit* path_;
    QLineEdit* args_;
    QLineEdit* argsRow_;
    QComboBox* encoding_;
};

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    SettingsDialog(IPrompt* prompt, const EditorSettings& settings, QWidget* parent = nullptr);
    EditorSettings Values() const { return page_->Values(); }
    ExternalEditorPage* Page() const { return page_; }

private:
    ExternalEditorPage* page_;
};

class DocumentSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit DocumentSettingsPage(QWidget* parent = nullptr);
    void SetValues(const document::DocumentSettings& s);
    document::DocumentSettings Values() const;

private:
    QComboBox* encoding_;
    QLineEdit* tag_;
    QLineEdit* doctype_;
    QLineEdit* publicId_;
    QLineEdit* systemId_;
    bool encodingWasEmpty_ = false;  // the shown "UTF-8" stands for no setting
};

class ProjectSettingsDialog : public QDialog {
    Q_OBJECT
public:
    ProjectSettingsDialog(IPrompt* prompt, const document::DocumentSettings& settings,
                          QWidget* parent = nullptr);
    document::DocumentSettings Values() const { return page_->Values(); }
    DocumentSettingsPage* Page() const { return page_; }
    // OK refuses an empty document tag name with a message and stays open.
    void accept() override;

private:
    IPrompt* prompt_;
    DocumentSettingsPage* page_;
};

}  // namespace gorva
