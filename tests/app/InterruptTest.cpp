// The command line's Ctrl-C and SIGTERM: the first signal is a request (the flag, the
// callback once, off the handler), a second goes to the action that was in place before
// (by default it ends the program), a signal ignored on entry stays ignored, and the old
// actions come back when the Interrupt ends.
#include "app/Interrupt.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>

namespace stimresp::app {
namespace {

std::atomic<int> g_previousCalls{0};

void CountingHandler(int) {
    g_previousCalls.fetch_add(1);
}

// Puts a plain handler in place for the test's lifetime, and the old one back after.
class PreviousAction {
public:
    PreviousAction(int signal, void (*handler)(int)) : m_signal(signal) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, &m_old);
    }
    ~PreviousAction() { ::sigaction(m_signal, &m_old, nullptr); }

private:
    int m_signal;
    struct sigaction m_old {};
};

TEST(Interrupt, TheFirstSignalIsARequestWithOneCallOffTheHandler) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const PreviousAction previous(signal, CountingHandler);
        g_previousCalls = 0;
        std::promise<int> called;
        std::future<int> calledWith = called.get_future();
        {
            Interrupt interrupt;
            int calls = 0;
            interrupt.OnRequest([&] {
                if (++calls == 1) {
                    called.set_value(Interrupt::Signal());
                }
            });
            EXPECT_FALSE(Interrupt::Requested());
            ::raise(signal);
            // The flag is set in the handler, before raise returns.
            EXPECT_EQ(Interrupt::Signal(), signal);
            ASSERT_EQ(calledWith.wait_for(std::chrono::seconds(10)), std::future_status::ready);
            EXPECT_EQ(calledWith.get(), signal);
            // A callback set after the request is called at once.
            bool late = false;
            interrupt.OnRequest([&] { late = true; });
            EXPECT_TRUE(late);
            interrupt.OnRequest(nullptr);
            EXPECT_EQ(g_previousCalls, 0);
            // The second goes to the action in place before.
            ::raise(signal);
            EXPECT_EQ(g_previousCalls, 1);
        }
        EXPECT_FALSE(Interrupt::Requested());
        ::raise(signal);
        EXPECT_EQ(g_previousCalls, 2) << "the old action is back";
    }
}

TEST(Interrupt, ASignalIgnoredOnEntryStaysIgnored) {
    const PreviousAction ignored(SIGTERM, SIG_IGN);
    Interrupt interrupt;
    ::raise(SIGTERM);
    EXPECT_FALSE(Interrupt::Requested());
}

TEST(Interrupt, OnlyOneAtATime) {
    Interrupt interrupt;
    EXPECT_THROW(Interrupt(), std::logic_error);
}

using InterruptDeathTest = ::testing::Test;

TEST(InterruptDeathTest, ASecondCtrlCEndsTheProgramAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct sigaction standard {};
            standard.sa_handler = SIG_DFL;
            ::sigaction(SIGINT, &standard, nullptr);
            Interrupt interrupt;
            ::raise(SIGINT);
            ::raise(SIGINT);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

}  // namespace
}  // namespace stimresp::app
