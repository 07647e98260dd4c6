/*
 * Reads and writes the workbench's records as raw bytes under a named format on the application
 * clipboard, through Qt's shared mime data.
 */
#include "app/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace gorva {

bool ClipboardHolds(const char* format) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat(QLatin1String(format));
}

bool PutOnClipboard(const char* format, const void* data, qsizetype size) {
    // setMimeData takes ownership of this object, so it is not deleted here.
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(format), QByteArray(static_cast<const char*>(data), size));
    QGuiApplication::clipboard()->setMimeData(mime);
    // Success is judged by reading back whether the clipboard now reports the format.
    return ClipboardHolds(format);
}

QByteArray ClipboardRecord(const char* format) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data ? data->data(QLatin1String(format)) : QByteArray();
}

}  // namespace gorva
