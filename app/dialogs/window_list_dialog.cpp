/*
 * Lists the MDI area's sub-windows by title and preselects the active one. After exec, it reports
 * the selected window if OK or a double-click closed the dialog.
 */
#include "app/dialogs/window_list_dialog.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QVBoxLayout>

namespace gorva {

WindowListDialog::WindowListDialog(QMdiArea* area, QWidget* parent)
    : QDialog(parent), windows_(area->subWindowList()), list_(new QListWidget(this)) {
    setWindowTitle(QStringLiteral("ウィンドウ"));
    auto* layout = new QVBoxLayout(this);
    for (QMdiSubWindow* w : windows_) list_->addItem(w->windowTitle());
    // indexOf gives -1 when no window is active, which leaves no row current.
    list_->setCurrentRow(windows_.indexOf(area->activeSubWindow()));
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    layout->addWidget(buttons);
}

QMdiSubWindow* WindowListDialog::Chosen() const {
    // A current row of -1 makes value return null. The list read here is the snapshot taken in the
    // constructor.
    return result() == QDialog::Accepted ? windows_.value(list_->currentRow()) : nullptr;
}

}  // namespace gorva
