#include "app/measure/SweepInterrupt.h"

#include <unistd.h>

#include <atomic>

namespace stimresp::app::measure {
namespace {

std::atomic<int> g_signal{0};
std::atomic<int> g_count{0};

extern "C" void OnInterrupt(int signal) {
    if (g_count.fetch_add(1) >= 1) {
        ::_exit(kInterruptedExitCode);
    }
    g_signal.store(signal);
}

}  // namespace

SweepInterrupt::SweepInterrupt() {
    g_signal.store(0);
    g_count.store(0);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // A system call that the signal interrupts goes on: the sweep asks at its next point.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &m_previousInt);
    ::sigaction(SIGTERM, &action, &m_previousTerm);
}

SweepInterrupt::~SweepInterrupt() {
    ::sigaction(SIGINT, &m_previousInt, nullptr);
    ::sigaction(SIGTERM, &m_previousTerm, nullptr);
}

bool SweepInterrupt::Requested() const {
    return g_count.load() > 0;
}

int SweepInterrupt::Signal() const {
    return g_signal.load();
}

}  // namespace stimresp::app::measure
