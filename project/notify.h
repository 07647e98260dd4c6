// What windows use to listen to the project and to announce changes, instead of raw kinds and
// void pointers.
//
// Listening. A window is not a model object, so it cannot be registered with the document
// itself: it owns a `ScopedListener`, which creates a reference-counted forwarder pointing at
// the window and registers it. The document keeps only a weak entry. When the listener goes
// (with its window), the forwarder stops forwarding at once and dies; the document drops the
// expired entry at its next announcement. Nothing is erased from the document's list while it
// may be walking it, so a window may destroy another window (or itself) from inside OnNotify.
//
// Announcing. `Post…` sends one kind with its payload; `Read…` answers the payload of a
// received notification when it is of that kind, and null (or false) otherwise. The kinds
// without a payload go through `Post(doc, kind, subject)`.
#pragma once

#include "project/callback.h"
#include "project/document.h"

namespace xercesc_3_2 {
class DOMDocument;
}

namespace document {

class ScopedListener {
public:
    // Not registered; assign a registered one to start listening.
    ScopedListener() noexcept = default;
    // Registers `target` with `doc` (the process-wide document by default), after every
    // listener registered before it: announcements reach listeners in registration order.
    explicit ScopedListener(ICallback* target, DocumentRef doc = GetDocument());
    ScopedListener(ScopedListener&& other) noexcept = default;
    ScopedListener& operator=(ScopedListener&& other) noexcept;
    ScopedListener(const ScopedListener&) = delete;
    ScopedListener& operator=(const ScopedListener&) = delete;
    // From here on the target receives nothing, even from an announcement in progress.
    ~ScopedListener();

    bool Registered() const noexcept { return bool(holder_); }

private:
    void Stop() noexcept;

    CallbackRef holder_;  // the forwarder (a CallbackListener) while registered
};

// Kinds without a payload (the subject is optional).
inline void Post(IDocument& doc, NotifyKind kind, const korvel::object& subject = {}) {
    doc.Notify(kind, subject, nullptr);
}

// Kind 14: messages for the output pane.
inline void PostOutput(IDocument& doc, const ICallback::OutputMsgParam& param) {
    doc.Notify(kNotifyOutput, {}, &param);
}
inline const ICallback::OutputMsgParam* ReadOutput(int kind, const void* data) noexcept {
    return kind == kNotifyOutput ? static_cast<const ICallback::OutputMsgParam*>(data) : nullptr;
}

// Kind 15: a generated XML document to show, or null to empty the XML views. The DOM belongs
// to the sender and lives only during the call.
inline void PostXml(IDocument& doc, xercesc_3_2::DOMDocument* dom) {
    if (!dom) {
        doc.Notify(kNotifyXml, {}, nullptr);
        return;
    }
    doc.Notify(kNotifyXml, {}, &dom);
}
// True when the notification is kind 15; `dom` then receives its document (null: empty).
inline bool ReadXml(int kind, const void* data, xercesc_3_2::DOMDocument*& dom) noexcept {
    if (kind != kNotifyXml) return false;
    dom = data ? *static_cast<xercesc_3_2::DOMDocument* const*>(data) : nullptr;
    return true;
}

// Kind 11: the sender's parser and its first selected item; subject is that item.
inline void PostSelection(IDocument& doc, const korvel::object& subject,
                          const ICallback::SelectionParam& param) {
    doc.Notify(kNotifySelection, subject, &param);
}
inline const ICallback::SelectionParam* ReadSelection(int kind, const void* data) noexcept {
    return kind == kNotifySelection ? static_cast<const ICallback::SelectionParam*>(data) : nullptr;
}

}  // namespace document
