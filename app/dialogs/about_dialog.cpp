/*
 * Builds the About box as a vertical stack: a 32-pixel icon, a version line, and an OK button that
 * accepts the dialog.
 */
#include "app/dialogs/about_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "app/strings.h"
#include "gorva_version.h"

namespace gorva {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Str(kStrAboutCaption));
    auto* layout = new QVBoxLayout(this);
    auto* icon = new QLabel(this);
    // The icon comes from the parent window when there is one, else from the dialog's own window
    // icon.
    icon->setPixmap((parent ? parent->windowIcon() : windowIcon()).pixmap(32, 32));
    layout->addWidget(icon);
    // The build's version string fills the translated text's placeholder; the object name lets the
    // label be found by name.
    auto* version = new QLabel(Str(kStrAboutVersion).arg(QStringLiteral(GORVA_VERSION)), this);
    version->setObjectName(QStringLiteral("version"));
    layout->addWidget(version);
    auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(ok, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(ok);
}

}  // namespace gorva
