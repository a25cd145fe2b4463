#pragma once
// A forked child process for tests of what other processes see and of kills: the child
// runs a function and can stop at a point of the parent's choosing. Pause() (in the child)
// tells the parent it got there and waits until the parent says go on, or kills it; so a
// test knows where the child is without waiting on a clock.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace stimresp::testing {

// The child never returns into the test: it ends with _exit(0) after work.
class Child {
public:
    explicit Child(const std::function<void(Child&)>& work) {
        if (::pipe(m_toParent) != 0 || ::pipe(m_toChild) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(m_toParent[0]);
            ::close(m_toChild[1]);
            work(*this);
            ::_exit(0);
        }
        ::close(m_toParent[1]);
        ::close(m_toChild[0]);
    }
    ~Child() {
        ::close(m_toParent[0]);
        ::close(m_toChild[1]);
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // In the child.
    void Pause() {
        char byte = 'p';
        if (::write(m_toParent[1], &byte, 1) != 1) {
            ::_exit(3);
        }
        while (::read(m_toChild[0], &byte, 1) < 0 && errno == EINTR) {
        }
    }

    // In the parent: waits until the child pauses; false when it ended first.
    bool AwaitPause() {
        char byte = 0;
        ssize_t got;
        while ((got = ::read(m_toParent[0], &byte, 1)) < 0 && errno == EINTR) {
        }
        return got == 1;
    }
    void GoOn() {
        const char byte = 'g';
        EXPECT_EQ(::write(m_toChild[1], &byte, 1), 1);
    }
    void Signal(int signal) { ::kill(m_pid, signal); }
    // The child's wait status once it ended.
    int Status() {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_reaped = true;
        return status;
    }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_toParent[2] = {-1, -1};
    int m_toChild[2] = {-1, -1};
};

}  // namespace stimresp::testing
