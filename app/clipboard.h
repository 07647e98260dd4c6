// The workbench's records on the system clipboard, each under its format name ("Gorva-parser",
// "Gorva-folder").
#pragma once

#include <QByteArray>

namespace gorva {

// The clipboard holds a record of that format.
bool ClipboardHolds(const char* format);
// Puts a record on the clipboard; false when the clipboard did not take it.
bool PutOnClipboard(const char* format, const void* data, qsizetype size);
// The record of that format on the clipboard; empty when there is none.
QByteArray ClipboardRecord(const char* format);

}  // namespace gorva
