#include "common/DeferredTermination.h"

#include <signal.h>

#include <atomic>
#include <mutex>

namespace stimresp::common {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_active{0};   // scopes open now
std::atomic<int> g_pending{0};  // a signal held back, or 0

void EndWith(int signal) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signal, &standard, nullptr);
    ::raise(signal);
}

// Stores first, then looks at the scopes: whichever of this and the last scope's end
// comes second takes the signal and raises it, so it is never lost (async-signal-safe:
// lock-free atomics, sigaction and raise only).
void Hold(int signal) {
    g_pending.store(signal);
    if (g_active.load() == 0) {
        if (const int held = g_pending.exchange(0)) {
            EndWith(held);
        }
    }
}

void InstallWhereDefault() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (const int signal : kSignals) {
            struct sigaction current {};
            if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
                (current.sa_flags & SA_SIGINFO) != 0) {
                continue;  // the program's own handler, or ignored: left as it is
            }
            struct sigaction hold {};
            hold.sa_handler = Hold;
            sigemptyset(&hold.sa_mask);
            hold.sa_flags = SA_RESTART;
            ::sigaction(signal, &hold, nullptr);
        }
    });
}

}  // namespace

DeferredTermination::DeferredTermination() {
    InstallWhereDefault();
    g_active.fetch_add(1);
}

DeferredTermination::~DeferredTermination() {
    if (g_active.fetch_sub(1) == 1) {
        if (const int held = g_pending.exchange(0)) {
            EndWith(held);
        }
    }
}

}  // namespace stimresp::common
