#include "frontpanel/window/ExitOnSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace stimresp::frontpanel {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

// The pipe's ends while an instance exists; the handler only writes to the first.
int g_writeEnd = -1;
int g_readEnd = -1;
struct sigaction g_previous[2];

extern "C" void WriteSignal(int signal) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // A full pipe drops the byte: a signal is already waiting to be read.
    [[maybe_unused]] const ssize_t written = write(g_writeEnd, &byte, 1);
    errno = saved;
}

}  // namespace

ExitOnSignals::ExitOnSignals(std::function<void(int)> received, QObject* parent)
    : QObject(parent), m_received(std::move(received)) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("cannot make the pipe for the signals");
    }
    g_readEnd = ends[0];
    g_writeEnd = ends[1];
    m_notifier = new QSocketNotifier(g_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { Read(); });
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction action = {};
        action.sa_handler = WriteSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        sigaction(kSignals[i], &action, &g_previous[i]);
    }
}

ExitOnSignals::~ExitOnSignals() {
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &g_previous[i], nullptr);
    }
    delete m_notifier;
    close(g_readEnd);
    close(g_writeEnd);
    g_readEnd = g_writeEnd = -1;
}

void ExitOnSignals::Read() {
    unsigned char byte = 0;
    while (read(g_readEnd, &byte, 1) == 1) {
        m_caught = byte;
        if (m_received) {
            m_received(byte);
        }
    }
}

}  // namespace stimresp::frontpanel
