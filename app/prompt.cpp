/*
 * Implements the prompt on real Qt dialogs. ToQtFilter turns the workbench's "Desc
 * (*.ext)|*.ext||" filters into Qt's ";;" form for both file dialogs, Message maps the pressed
 * button back to an IPrompt answer, and AskToSave uses Message to decide whether a caller may drop
 * unsaved changes.
 */
#include "app/prompt.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace gorva {

// Example: "Text (*.txt;*.log)|*.txt;*.log||" splits into "Text (*.txt;*.log)", "*.txt;*.log", "",
// "" and yields "Text (*.txt *.log)"; the description's own parenthesised part is dropped and
// rebuilt from the pattern field.
QString ToQtFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Pairs of description and pattern list; the trailing "||" leaves empty entries.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // An empty description ends the list, so the trailing "||" adds no empty filter.
        if (parts[i].isEmpty()) break;
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        patterns.replace(QStringLiteral("*.*"), QStringLiteral("*"));
        QString desc = parts[i];
        const int paren = desc.indexOf(QLatin1Char('('));
        if (paren >= 0) desc = desc.left(paren).trimmed();
        out << QStringLiteral("%1 (%2)").arg(desc, patterns);
    }
    return out.join(QStringLiteral(";;"));
}

IPrompt::Answer DialogPrompt::Message(QWidget* parent, const QString& text, const QString& caption,
                                      Buttons buttons, Icon icon, const QString& detail) {
    QMessageBox box(icon == kError      ? QMessageBox::Critical
                    : icon == kQuestion ? QMessageBox::Question
                                        : QMessageBox::Information,
                    caption, text,
                    buttons == kYesNoCancel
                        ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel
                        : QMessageBox::Ok,
                    parent);
    box.setInformativeText(detail);
    // Any button other than Yes, No or Cancel, such as Ok, maps to kAnswerOk.
    switch (box.exec()) {
        case QMessageBox::Yes:
            return kAnswerYes;
        case QMessageBox::No:
            return kAnswerNo;
        case QMessageBox::Cancel:
            return kAnswerCancel;
        default:
            return kAnswerOk;
    }
}

QString DialogPrompt::SaveFileName(QWidget* parent, const QString& filter,
                                   const QString& defaultSuffix) {
    QFileDialog dlg(parent);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setNameFilter(ToQtFilter(filter));
    dlg.setDefaultSuffix(defaultSuffix);
    // Clearing this option keeps Qt's confirmation before an existing file is overwritten.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
    // A cancelled dialog or an empty selection gives an empty string, which callers read as
    // cancelled.
    return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()
               ? dlg.selectedFiles().first()
               : QString();
}

QString DialogPrompt::OpenFileName(QWidget* parent, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(), ToQtFilter(filter));
}

bool AskToSave(IPrompt* prompt, QWidget* parent, const QString& text, const QString& caption,
               const QString& detail, const std::function<bool()>& save) {
    switch (
        prompt->Message(parent, text, caption, IPrompt::kYesNoCancel, IPrompt::kQuestion, detail)) {
        case IPrompt::kAnswerYes:
            // The save's own result decides, so a failed save stops the caller as Cancel does.
            return save();
        case IPrompt::kAnswerNo:
            return true;
        default:
            return false;
    }
}

}  // namespace gorva
