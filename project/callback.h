// Change notifications: whoever changes the project announces it through the document, which
// calls every registered listener synchronously, in registration order.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/object.h"
#include "project/parser_node.h"

namespace xercesc_3_2 {
class DOMDocument;
}

namespace document {

// What happened. Announcements live only during the call, so the values are stored nowhere
// and may change freely. The comment says what the subject is.
enum class NotifyKind {
    kItemAdded,     // a tree item was added; subject: the item
    kItemRemoved,   // a tree item was removed; subject: the item
    kItemRenamed,   // subject: the item
    kItemMoved,     // subject: the item
    kStartChanged,  // subject: the new start parser
    kNodesAdded,    // subject: the parser item
    kItemsMoved,    // nodes or link labels moved; subject: the parser item
    kLinkCreated,   // subject: the parser item
    kLinkAttached,  // a link re-attached or its priority changed; subject: the parser item
    kLinkWidth,     // subject: the parser item
    kItemsDeleted,  // subject: the parser item
    kSelection,     // subject: the first selected node or link; payload: SelectionChange
    kProperty,      // a node's or link's record changed; subject: the parser item
    kOutput,        // messages for the output pane; payload: OutputMessages
    kXml,           // a generated document to show, or none to empty the XML views
    kSaved,
    kLoaded,
    kNew,
    kUndo,
    kRedo,
};

// How the output pane marks a message.
enum class Severity { kPlain, kWarning, kFailure };

// Payload of kOutput.
struct OutputMessages {
    struct Message {
        const char16_t* text = nullptr;  // owned by the sender for the call
        int32_t row = -1;                // 0-based text position, when both are >= 0
        int32_t column = -1;
        Severity severity = Severity::kPlain;
        // The place in the project a check message concerns: a parser's tree identity and
        // its node or link (0: the parser alone, or no place).
        ItemId parser = 0;
        ItemId item = 0;
    };
    bool show = false;         // bring the output pane to the front
    bool problemList = false;  // the problem list of a failed check or build
    bool clear = false;        // empty the list before adding
    korvel::Array<Message> messages;
};

// With kXml: where the run that made the document stopped short of the end of its text
// (0-based), so the views can say so; absent when it read the whole text.
struct XmlStop {
    int32_t row = 0;
    int32_t column = 0;
    bool failed = false;  // the run failed: the document holds the records before the failure
};

// Payload of kSelection: the sender's parser item and its first selected item (0: none).
struct SelectionChange {
    ItemId parser = 0;
    ItemId item = 0;
};

// One announcement: its kind, its subject and the payload of its kind. Everything it refers to
// is valid only during the call.
class Notification {
public:
    // A kind without a payload.
    explicit Notification(NotifyKind kind, const korvel::object& subject = empty_) noexcept
        : kind_(kind), subject_(subject) {}
    static Notification OfOutput(const OutputMessages& output) noexcept {
        Notification n(NotifyKind::kOutput);
        n.output_ = &output;
        return n;
    }
    static Notification OfSelection(const korvel::object& subject,
                                    const SelectionChange& selection) noexcept {
        Notification n(NotifyKind::kSelection, subject);
        n.selection_ = &selection;
        return n;
    }
    // The document to show, or null to empty the views. The DOM belongs to the sender.
    static Notification OfXml(xercesc_3_2::DOMDocument* dom,
                              const XmlStop* stop = nullptr) noexcept {
        Notification n(NotifyKind::kXml);
        n.dom_ = dom;
        n.stop_ = stop;
        return n;
    }

    NotifyKind Kind() const noexcept { return kind_; }
    bool Is(NotifyKind kind) const noexcept { return kind_ == kind; }
    const korvel::object& Subject() const noexcept { return subject_; }
    // The payload of its own kind; null for every other kind.
    const OutputMessages* Output() const noexcept { return output_; }
    const SelectionChange* Selection() const noexcept { return selection_; }
    // Of kXml: the document, or null when the views are to be emptied.
    xercesc_3_2::DOMDocument* Xml() const noexcept { return dom_; }
    // Of kXml: where the run stopped short, or null when it read the whole text. A document
    // of a failed run (the records before the failure) always comes with one.
    const XmlStop* Stop() const noexcept { return stop_; }

private:
    static inline const korvel::object empty_{};

    NotifyKind kind_;
    const korvel::object& subject_;
    const OutputMessages* output_ = nullptr;
    const SelectionChange* selection_ = nullptr;
    xercesc_3_2::DOMDocument* dom_ = nullptr;
    const XmlStop* stop_ = nullptr;
};

class ICallback {
public:
    virtual void OnNotify(const Notification& n) = 0;

protected:
    ~ICallback() = default;
};
KORVEL_DECLARE_IID(ICallback_IID, 0x5e0b9c41, 0x27a84c6d, 0x8f13d2a9, 0x00000030);
using CallbackRef = korvel::iface_object<ICallback, ICallback_IID>;
using CallbackWeak = korvel::iface_reference<ICallback, ICallback_IID>;

// A reference-counted forwarder for windows, which are not objects of the model: each
// listening window owns one, points it at itself and registers it; when the window goes, its
// listener dies with it and the document's weak entry reads as empty.
class CallbackListener : public ICallback, public virtual korvel::object_base {
public:
    void SetTarget(ICallback* target) noexcept { target_ = target; }
    void OnNotify(const Notification& n) override {
        if (target_) target_->OnNotify(n);
    }
    void* query_interface(const korvel::iid& id) noexcept override {
        if (id == ICallback_IID::get()) return static_cast<ICallback*>(this);
        return object_base::query_interface(id);
    }

private:
    ICallback* target_ = nullptr;
};

}  // namespace document
