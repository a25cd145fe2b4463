#pragma once
// Ctrl-C (SIGINT) and SIGTERM for a program with a window: the signal is written to a pipe
// by the handler (the one thing a handler may safely do) and read on the window thread by a
// QSocketNotifier, which calls back there, between handlers, as any other event; the
// callback runs Exit, so a run is stopped and the files are closed as Exit does. The
// handlers are installed once each (SA_RESETHAND): a second signal of the same kind, while
// Exit is still at work, ends the program at once as the signal would.
//
// One instance at a time, made and destroyed on the window thread; the destructor puts the
// signals' previous handlers back.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace stimresp::frontpanel {

class ExitOnSignals final : public QObject {
public:
    // received(signal) runs on the window thread for each signal caught.
    explicit ExitOnSignals(std::function<void(int signal)> received, QObject* parent = nullptr);
    ~ExitOnSignals() override;
    ExitOnSignals(const ExitOnSignals&) = delete;
    ExitOnSignals& operator=(const ExitOnSignals&) = delete;

    // The last signal caught, 0 before any.
    int Caught() const { return m_caught; }

private:
    void Read();

    std::function<void(int)> m_received;
    QSocketNotifier* m_notifier = nullptr;
    int m_caught = 0;
};

}  // namespace stimresp::frontpanel
