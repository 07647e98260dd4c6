// A state machine fed through a queue: `Post` appends an event, and the first `Post` of an
// empty queue runs the loop that hands every queued event, in posting order, to the one
// transition function. Events that a transition posts are therefore handled after it by the same
// loop, never re-entrantly, so a handler may post follow-up events freely.
//
// State and Event are enumerations; the machine starts in State{} (the first enumerator).
// Input is the small value every event carries (a point, a size …).
#pragma once

#include <deque>
#include <utility>

namespace korvel {

template <class State, class Event, class Input>
class QueuedStateMachine {
public:
    virtual ~QueuedStateMachine() = default;

    void Post(Event event, const Input& input = {}) {
        const bool idle = queue_.empty();
        queue_.push_back({event, input});
        if (!idle) return;  // the loop below is already running further up the stack
        while (!queue_.empty()) {
            // The head stays queued while it is handled: that is what keeps nested posts queued.
            const Queued head = queue_.front();
            state_ = Transition(state_, head.event, head.input);
            if (!queue_.empty()) queue_.pop_front();  // ResetState may have emptied it
        }
    }

    State CurrentState() const noexcept { return state_; }

protected:
    // Answers the new state; pairs it does not handle answer `state` unchanged.
    virtual State Transition(State state, Event event, const Input& input) = 0;
    // Back to the first state with nothing queued.
    void ResetState() noexcept {
        state_ = State{};
        queue_.clear();
    }

private:
    struct Queued {
        Event event;
        Input input;
    };

    State state_{};
    std::deque<Queued> queue_;
};

}  // namespace korvel
