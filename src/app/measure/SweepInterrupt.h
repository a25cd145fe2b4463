#pragma once
// Ctrl-C (SIGINT) and SIGTERM while a sweep runs: the first asks the sweep to stop after the
// point it is measuring (Requested() turns true, and the sweep writes what it has); the
// second ends the program at once with exit code 130. Every file the sweep writes is saved
// to a temporary file and renamed, so at that moment each is as it was or whole.
//
// One instance at a time, on the thread that runs the sweep; the handlers are the
// program's for the instance's lifetime and the previous ones come back after it.

#include <csignal>

namespace stimresp::app::measure {

inline constexpr int kInterruptedExitCode = 130;

class SweepInterrupt {
public:
    SweepInterrupt();
    ~SweepInterrupt();
    SweepInterrupt(const SweepInterrupt&) = delete;
    SweepInterrupt& operator=(const SweepInterrupt&) = delete;

    bool Requested() const;
    // The signal that asked (SIGINT or SIGTERM), 0 before one did.
    int Signal() const;

private:
    struct sigaction m_previousInt {};
    struct sigaction m_previousTerm {};
};

}  // namespace stimresp::app::measure
