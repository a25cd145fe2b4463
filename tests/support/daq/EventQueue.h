#pragma once
// A post function for tests and benchmarks of the driver objects: calls are queued and run
// on the caller's own thread when it drains the queue, as the window's event loop would run
// them.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "daq/QualvexSR.h"

namespace stimresp::daq::testing {

class EventQueue {
public:
    // Generous: only a hung run ever waits this long.
    static constexpr std::chrono::seconds kTimeout{20};

    PostFunction Poster() {
        return [this](std::function<void()> call) { Post(std::move(call)); };
    }

    void Post(std::function<void()> call) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
        m_arrived.notify_all();
    }

    // Runs one queued call, waiting for one up to the timeout; false when none came.
    bool RunOne(std::chrono::milliseconds timeout = kTimeout) {
        std::function<void()> call;
        {
            std::unique_lock lock(m_mutex);
            if (!m_arrived.wait_for(lock, timeout, [&] { return !m_calls.empty(); })) {
                return false;
            }
            call = std::move(m_calls.front());
            m_calls.pop_front();
        }
        call();
        return true;
    }

    // Runs queued calls until done() holds; false when the queue stayed empty for the timeout.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kTimeout) {
        while (!done()) {
            if (!RunOne(timeout)) {
                return false;
            }
        }
        return true;
    }

    // Runs the calls queued at this moment and those they queue, without waiting.
    void RunPending() {
        while (true) {
            std::function<void()> call;
            {
                std::lock_guard lock(m_mutex);
                if (m_calls.empty()) {
                    return;
                }
                call = std::move(m_calls.front());
                m_calls.pop_front();
            }
            call();
        }
    }

    size_t Size() {
        std::lock_guard lock(m_mutex);
        return m_calls.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<std::function<void()>> m_calls;
};

}  // namespace stimresp::daq::testing
