#pragma once
// A queue of calls for a thread without a window's event loop: other threads post calls, the
// owner's thread runs them one at a time, in the order they were posted. It is the event loop
// of a panel without a window (HeadlessPanel) and of the tests.
//
// Threading: Post from any thread; RunUntil and RunPending on the owner's thread only. A call
// may post further calls and may itself run the queue (nested), as a handler runs the window's
// event loop.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace stimresp::frontpanel {

class CallQueue {
public:
    void Post(std::function<void()> call);

    // Runs calls until done() holds (asked before waiting and after every call); true then.
    // False when no call arrived before the limit passed with done() still false.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

    // Runs the calls queued now and those they queue, without waiting; returns how many ran.
    size_t RunPending();

    size_t Size() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<std::function<void()>> m_calls;
};

}  // namespace stimresp::frontpanel
