#include "project/notify.h"

#include <utility>

namespace document {

ScopedListener::ScopedListener(ICallback* target, DocumentRef doc) {
    holder_ = CallbackRef::create<CallbackListener>();
    forwarder_ = static_cast<CallbackListener*>(holder_.get());
    forwarder_->SetTarget(target);
    CallbackWeak weak = holder_;
    doc->AddCallback(weak);
}

ScopedListener::ScopedListener(ScopedListener&& other) noexcept
    : holder_(std::move(other.holder_)), forwarder_(std::exchange(other.forwarder_, nullptr)) {}

ScopedListener& ScopedListener::operator=(ScopedListener&& other) noexcept {
    if (this != &other) {
        Stop();
        holder_ = std::move(other.holder_);
        forwarder_ = std::exchange(other.forwarder_, nullptr);
    }
    return *this;
}

ScopedListener::~ScopedListener() { Stop(); }

void ScopedListener::Stop() noexcept {
    // An announcement in progress may hold the forwarder alive a little longer; it must not
    // reach the target any more.
    if (forwarder_) forwarder_->SetTarget(nullptr);
    forwarder_ = nullptr;
    holder_.reset();
}

}  // namespace document
