#include "frontpanel/CallQueue.h"

namespace stimresp::frontpanel {

void CallQueue::Post(std::function<void()> call) {
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    m_arrived.notify_all();
}

bool CallQueue::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        std::function<void()> call;
        {
            std::unique_lock lock(m_mutex);
            if (!m_arrived.wait_until(lock, deadline, [this] { return !m_calls.empty(); })) {
                return false;
            }
            call = std::move(m_calls.front());
            m_calls.pop_front();
        }
        call();
    }
    return true;
}

size_t CallQueue::RunPending() {
    size_t ran = 0;
    while (true) {
        std::function<void()> call;
        {
            std::lock_guard lock(m_mutex);
            if (m_calls.empty()) {
                return ran;
            }
            call = std::move(m_calls.front());
            m_calls.pop_front();
        }
        call();
        ++ran;
    }
}

size_t CallQueue::Size() const {
    std::lock_guard lock(m_mutex);
    return m_calls.size();
}

}  // namespace stimresp::frontpanel
