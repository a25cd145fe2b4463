#pragma once
// Ctrl-C (SIGINT) and SIGTERM as a request to stop, for the command line's runs: the first
// signal stops the run as the panel's Stop would and lets the command keep what it has
// measured (its saves, its update, one line, exit code Interrupt::ExitCode()); a second one
// ends the program at once, by the action that was in place before (the default: the
// signal ends the program), so the file layer's held-back appends still finish their block
// and a safe replace leaves the old file as it was.
//
//     Interrupt interrupt;                                   // handlers in place
//     interrupt.OnRequest([&panel] { panel.Post([] {}); });  // wake the event loop
//     ... run, asking interrupt.Requested() between events ...
//
// The signal handler is async-signal-safe: it stores the signal in a lock-free atomic and
// writes one byte to a pipe; a watcher thread reads the pipe and calls the OnRequest
// callback, outside the handler, so the callback may lock, allocate and post.
//
// Threading: create and destroy on one thread; at most one Interrupt exists at a time.
// Requested and Signal from any thread. The callback runs on the watcher thread, once.

#include <functional>
#include <mutex>
#include <thread>

namespace stimresp::app {

// The exit code of a command that `signal` stopped: 128 + the signal, as a shell reports a
// program that the signal ended (130 for SIGINT, 143 for SIGTERM), and as the window ends.
inline constexpr int InterruptedExit(int signal) {
    return 128 + signal;
}

class Interrupt {
public:
    // Installs the handlers for SIGINT and SIGTERM. Throws std::logic_error when another
    // Interrupt exists, std::system_error when the pipe or the thread cannot be made.
    Interrupt();
    // Puts back the actions that were in place before.
    ~Interrupt();
    Interrupt(const Interrupt&) = delete;
    Interrupt& operator=(const Interrupt&) = delete;

    // The first signal (SIGINT or SIGTERM), or 0 while none has come.
    static int Signal();
    static bool Requested() { return Signal() != 0; }
    // InterruptedExit of the first signal (130 while none has come).
    static int ExitCode();

    // Sets the call made once when the first signal comes; at once (on the caller's thread)
    // when it has come already. An empty function takes the call away; after this returns
    // the old one is not running and will not run.
    void OnRequest(std::function<void()> call);

    // "Ctrl-C" for SIGINT, "SIGTERM" for SIGTERM: for the command's one line.
    static const char* SignalName(int signal);

private:
    void Watch();

    std::mutex m_mutex;
    std::function<void()> m_call;
    bool m_called = false;
    std::thread m_watcher;
};

}  // namespace stimresp::app
