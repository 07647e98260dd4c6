#include "project/notify.h"

namespace document {

ScopedListener::ScopedListener(ICallback* target, DocumentRef doc)
    : holder_(CallbackRef::create<CallbackListener>()) {
    static_cast<CallbackListener*>(holder_.get())->SetTarget(target);
    CallbackWeak weak = holder_;
    doc->AddCallback(weak);
}

ScopedListener& ScopedListener::operator=(ScopedListener&& other) noexcept {
    if (this != &other) {
        Stop();  // the old forwarder may outlive this holder inside an announcement
        holder_ = std::move(other.holder_);
    }
    return *this;
}

ScopedListener::~ScopedListener() { Stop(); }

void ScopedListener::Stop() noexcept {
    // An announcement in progress may hold the forwarder alive a little longer; it must not
    // reach the target any more.
    if (holder_) static_cast<CallbackListener*>(holder_.get())->SetTarget(nullptr);
    holder_.reset();
}

}  // namespace document
