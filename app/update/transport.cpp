#include "update/transport.h"

namespace orvane::update {

void CancelToken::cancel() {
    // The waker runs under the lock, so a transport clearing it afterwards
    // knows that whatever the waker touches is no longer in use.
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    if (waker_) {
        waker_();
        waker_ = nullptr;
    }
}

bool CancelToken::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void CancelToken::set_waker(std::function<void()> waker) {
    std::lock_guard lock(mutex_);
    waker_ = std::move(waker);
}

void CancelToken::clear_waker() {
    std::lock_guard lock(mutex_);
    waker_ = nullptr;
}

}  // namespace orvane::update
