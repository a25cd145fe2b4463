#include "app/Interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "common/DeferredTermination.h"

namespace stimresp::app {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

std::atomic<bool> g_exists{false};
std::atomic<int> g_signal{0};
// The pipe's write end for the handler; -1 while no Interrupt exists.
std::atomic<int> g_wakeFd{-1};
std::atomic<bool> g_quit{false};
// The actions in place before, by the index of kSignals.
struct sigaction g_previous[2];

static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// What the previous action would have done with a second signal: the file layer's hold
// (which finishes an append's block first), a handler of the program's, or the default.
void Forward(int signal, size_t index) {
    const struct sigaction& previous = g_previous[index];
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN) {
        return;
    }
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL) {
        previous.sa_handler(signal);
        return;
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signal, &standard, nullptr);
    ::raise(signal);
}

void Handle(int signal) {
    const int savedErrno = errno;
    int none = 0;
    if (g_signal.compare_exchange_strong(none, signal)) {
        const int fd = g_wakeFd.load();
        if (fd >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
        }
    } else {
        Forward(signal, signal == kSignals[0] ? 0 : 1);
    }
    errno = savedErrno;
}

int g_readFd = -1;

}  // namespace

Interrupt::Interrupt() {
    if (g_exists.exchange(true)) {
        throw std::logic_error("Interrupt: one exists already");
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        g_exists = false;
        throw std::system_error(errno, std::generic_category(), "Interrupt: pipe");
    }
    g_readFd = fds[0];
    g_wakeFd = fds[1];
    g_signal = 0;
    g_quit = false;
    // The file layer's hold goes in first where the actions are still the default, so that
    // a second signal reaches it.
    { const common::DeferredTermination installHold; }
    m_watcher = std::thread([this] { Watch(); });
    for (size_t i = 0; i < 2; ++i) {
        ::sigaction(kSignals[i], nullptr, &g_previous[i]);
        // A signal ignored on entry (a job started in the background) stays ignored.
        if ((g_previous[i].sa_flags & SA_SIGINFO) == 0 && g_previous[i].sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = Handle;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &action, nullptr);
    }
}

Interrupt::~Interrupt() {
    for (size_t i = 0; i < 2; ++i) {
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    }
    g_quit = true;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(g_wakeFd.load(), &byte, 1);
    m_watcher.join();
    ::close(g_wakeFd.exchange(-1));
    ::close(g_readFd);
    g_readFd = -1;
    g_signal = 0;
    g_exists = false;
}

int Interrupt::Signal() {
    return g_signal.load();
}

int Interrupt::ExitCode() {
    const int signal = Signal();
    return InterruptedExit(signal != 0 ? signal : SIGINT);
}

void Interrupt::OnRequest(std::function<void()> call) {
    std::unique_lock lock(m_mutex);
    m_call = std::move(call);
    if (m_called && m_call) {
        const std::function<void()> now = m_call;
        lock.unlock();
        now();
    }
}

void Interrupt::Watch() {
    for (;;) {
        char byte = 0;
        const ssize_t got = ::read(g_readFd, &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || g_quit.load()) {
            return;
        }
        std::lock_guard lock(m_mutex);
        if (!m_called) {
            m_called = true;
            if (m_call) {
                m_call();
            }
        }
    }
}

const char* Interrupt::SignalName(int signal) {
    return signal == SIGTERM ? "SIGTERM" : "Ctrl-C";
}

}  // namespace stimresp::app
