// Change notifications: whoever changes the project announces it through the document, which
// calls every registered listener synchronously, in registration order.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/object.h"
#include "project/parser_node.h"

namespace document {

// The kinds of announcement; the comment says who sends it and what subject/data carry.
enum NotifyKind : int {
    kNotifyItemAdded = 0,      // tree item added; subject: the item
    kNotifyItemRemoved = 1,    // tree item removed; subject: the item
    kNotifyItemRenamed = 2,    // subject: the item
    kNotifyItemMoved = 3,      // subject: the item
    kNotifyStartChanged = 4,   // subject: the new start parser
    kNotifyNodesAdded = 5,     // subject: the parser item
    kNotifyItemsMoved = 6,     // subject: the parser item
    kNotifyLinkCreated = 7,    // subject: the parser item
    kNotifyLinkAttached = 8,   // re-attached or priority changed; subject: the parser item
    kNotifyLinkWidth = 9,      // subject: the parser item
    kNotifyItemsDeleted = 10,  // subject: the parser item
    kNotifySelection = 11,     // subject: first selected node or link; data: SelectionParam
    kNotifyProperty = 12,      // subject: the parser item
    kNotifyOutput = 14,        // data: OutputMsgParam
    kNotifyXml = 15,           // data: pointer to a variable holding the DOM document, or null
    kNotifySaved = 16,
    kNotifyLoaded = 17,
    kNotifyNew = 18,
    kNotifyUndo = 19,
    kNotifyRedo = 20,
};

class ICallback {
public:
    // subject and data are valid only during the call.
    virtual void OnNotify(int kind, const korvel::object& subject, const void* data) = 0;

    // Data of kind 14: messages for the output pane.
    struct OutputMsgParam {
        struct Msg {
            const char16_t* text = nullptr;  // owned by the sender for the call
            int32_t row = -1;                // 0-based text position, when both are >= 0
            int32_t column = -1;
            int32_t severity = 0;  // 0 plain, 1 warning (an overflow), 2 failure
        };
        int32_t show = 0;         // 1: bring the output pane to the front
        int32_t problemList = 0;  // 1: the problem list of a failed check or build
        int32_t clear = 0;        // 1: empty the list before adding
        korvel::Array<Msg> messages;
    };

    // Data of kind 11: the sender's parser item and its first selected item (0: none).
    struct SelectionParam {
        ItemId parser = 0;
        ItemId item = 0;
    };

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
    void OnNotify(int kind, const korvel::object& subject, const void* data) override {
        if (target_) target_->OnNotify(kind, subject, data);
    }
    void* query_interface(const korvel::iid& id) noexcept override {
        if (id == ICallback_IID::get()) return static_cast<ICallback*>(this);
        return object_base::query_interface(id);
    }

private:
    ICallback* target_ = nullptr;
};

}  // namespace document
