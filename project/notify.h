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
// Announcing. `Post…` sends one kind with its payload; the receiver reads the payload from the
// `Notification` (`Output()`, `Selection()`, `Xml()`), which answers null for another kind.
#pragma once

#include "project/callback.h"
#include "project/document.h"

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

// Announcing, one helper per payload. A kind without a payload may carry a subject.
inline void Post(IDocument& doc, NotifyKind kind, const korvel::object& subject = {}) {
    doc.Notify(Notification(kind, subject));
}
inline void PostOutput(IDocument& doc, const OutputMessages& output) {
    doc.Notify(Notification::OfOutput(output));
}
// A generated XML document to show, or null to empty the XML views; `stop` says where the run
// that made it stopped short of the end of its text.
inline void PostXml(IDocument& doc, xercesc_3_2::DOMDocument* dom, const XmlStop* stop = nullptr) {
    doc.Notify(Notification::OfXml(dom, stop));
}
// The sender's parser and its first selected item; subject is that item.
inline void PostSelection(IDocument& doc, const korvel::object& subject,
                          const SelectionChange& selection) {
    doc.Notify(Notification::OfSelection(subject, selection));
}

}  // namespace document
