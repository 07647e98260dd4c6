// A state machine fed through a queue: `Post` appends an event, and the first `Post` of an
// empty queue runs the loop that hands every queued event, in posting order, to the one
// transition function. Events that a transition posts are therefore handled after it by the same
// loop, never re-entrantly, so a handler may post follow-up events freely.
#pragma once

#include <deque>
#include <utility>

namespace korvel {

template <class Param>
class StaticStateTrans {
public:
    virtual ~StaticStateTrans() = default;

    void Post(int event, const Param& param = {}) {
        const bool idle = queue_.empty();
        queue_.push_back({event, param});
        if (!idle) return;  // the loop below is already running further up the stack
        while (!queue_.empty()) {
            // The head stays queued while it is handled: that is what keeps nested posts queued.
            const QueData head = queue_.front();
            state_ = Transition(state_, head.event, head.param);
            if (!queue_.empty()) queue_.pop_front();  // ResetState may have emptied it
        }
    }

    int State() const noexcept { return state_; }

protected:
    struct QueData {
        int event;
        Param param;
    };

    // Answers the new state; pairs it does not handle answer `state` unchanged.
    virtual int Transition(int state, int event, const Param& param) = 0;
    // Back to state 0 with nothing queued (a canvas attached to a parser starts there).
    void ResetState() noexcept {
        state_ = 0;
        queue_.clear();
    }

private:
    int state_ = 0;
    std::deque<QueData> queue_;
};

}  // namespace korvel
