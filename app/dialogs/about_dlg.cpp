/*
 * Builds the same About layout as AboutDialog, but its label shows the translated version text as
 * it stands, with nothing substituted into it.
 */
#include "app/dialogs/about_dlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "app/strings.h"

namespace gorva {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Str(kStrAboutCaption));
    auto* layout = new QVBoxLayout(this);
    auto* icon = new QLabel(this);
    // Without a parent, the icon falls back to the dialog's own window icon.
    icon->setPixmap((parent ? parent->windowIcon() : windowIcon()).pixmap(32, 32));
    layout->addWidget(icon);
    layout->addWidget(new QLabel(Str(kStrAboutVersion), this));
    auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(ok, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(ok);
}

}  // namespace gorva
