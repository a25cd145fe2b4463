// A long continuous run on the board's real-time clock at its maximum rate, 333,333 samples
// per second in buffers of 32,766, with the continuous save on: the front panel over a panel
// without a window, as the command line runs it. Run by tools/soak-continuous-save, not by the
// tests.
//
// usage: frontpanel_continuous_soak FILE SECONDS [virtual]
// With "virtual" the board runs on its virtual clock, as fast as the buffers are taken: the
// same run compressed, to see whether memory grows with the samples read.
// Prints the resident memory every ten seconds, then the buffers read, the blocks appended,
// the lines the file must hold, the slowest buffer event and every message the run showed.
//
// SIGINT and SIGTERM stop the run as Stop does (FrontPanel::PostStopRun from a thread that
// waits for them, the signals blocked everywhere else), and the soak reports as usual: the
// way a program ends a continuous save on a signal without tearing the file's last line.
// With STIMRESP_SOAK_DEFAULT_SIGNALS set they keep their default action (the process dies
// where it is), for comparison.

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "common/Dialogs.h"
#include "daq/DriverRegistry.h"
#include "daq/sim/SimDriver.h"
#include "frontpanel/FrontPanel.h"
#include "frontpanel/HeadlessPanel.h"

namespace {

using namespace stimresp;
using frontpanel::Control;
using Clock = std::chrono::steady_clock;

constexpr int kSamples = 32766;

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "virtual")) {
        std::fprintf(stderr, "usage: %s FILE SECONDS [virtual]\n", argv[0]);
        return 2;
    }
    const std::string file = argv[1];
    const double duration = std::strtod(argv[2], nullptr);

    // Blocked before any thread starts, so that every thread (the board's workers too)
    // inherits the mask and only sigwait below takes the signals.
    const bool handleSignals = std::getenv("STIMRESP_SOAK_DEFAULT_SIGNALS") == nullptr;
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGUSR1);  // the soak's own: the run is over, no signal came
    if (handleSignals) {
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    }

    daq::DriverRegistry registry;
    daq::sim::SimSettings settings;
    settings.clock = argc == 4 ? daq::sim::SimClock::Virtual : daq::sim::SimClock::RealTime;
    registry.Register(std::string(daq::sim::kSimDriverName),
                      [settings] { return std::make_shared<daq::sim::SimDriver>(settings); });
    frontpanel::HeadlessPanel panel;
    common::ScriptedDialogs dialogs;
    frontpanel::FrontPanelOptions options;
    options.registry = &registry;
    frontpanel::FrontPanel core(panel, dialogs, options);
    core.Load();

    const auto enter = [&](Control box, const std::string& text) {
        panel.SetText(box, text);
        core.LostFocus(*frontpanel::FrontPanel::BoxOf(box));
    };
    enter(Control::NumberOfSamplesTextBox, std::to_string(kSamples));
    enter(Control::SamplingFrequencyTextBox, "333333");
    enter(Control::CyclesTextBox, "100");
    panel.SetValue(Control::chkContinuous, 1);
    core.Click(Control::chkContinuous);
    panel.SetValue(Control::chkSaveContinuous, 1);
    panel.SetText(Control::FileBoxBoth, file);

    // Each buffer: "Reading buffer n", "Writing to FILE" (the append), then "Reading buffer n"
    // again. The time from the second to the third is the save of one block.
    uint64_t buffers = 0;
    Clock::time_point saveStarted{};
    Clock::duration slowestSave{};
    Clock::duration allSaves{};
    panel.onStatus = [&](std::string_view text) {
        if (text.starts_with("Writing to")) {
            ++buffers;
            saveStarted = Clock::now();
        } else if (saveStarted != Clock::time_point{}) {
            const Clock::duration save = Clock::now() - saveStarted;
            slowestSave = std::max(slowestSave, save);
            allSaves += save;
            saveStarted = {};
        }
    };

    std::atomic<int> signalled{0};
    std::thread signalWatcher;
    if (handleSignals) {
        signalWatcher = std::thread([&] {
            int number = 0;
            sigwait(&stopSignals, &number);
            if (number != SIGUSR1) {
                signalled = number;
                core.PostStopRun();
            }
        });
    }

    const long residentAtStart = ResidentKiB();
    const auto start = Clock::now();
    core.Click(Control::cmdStart);
    std::printf("%8s %10s %12s\n", "seconds", "buffers", "resident KiB");
    std::printf("%8.1f %10llu %12ld\n", 0.0, 0ULL, residentAtStart);
    long residentMax = residentAtStart;
    auto nextReport = start + std::chrono::seconds(10);
    const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(duration));
    while (Clock::now() < end && !panel.Ended() && !panel.IsEnabled(Control::cmdStart)) {
        panel.RunUntil([&] { return Clock::now() >= std::min(nextReport, end); },
                       std::chrono::seconds(1));
        if (Clock::now() >= nextReport) {
            const long resident = ResidentKiB();
            residentMax = std::max(residentMax, resident);
            std::printf("%8.1f %10llu %12ld\n", Seconds(Clock::now() - start),
                        static_cast<unsigned long long>(buffers), resident);
            std::fflush(stdout);
            nextReport += std::chrono::seconds(10);
        }
    }
    const bool ranToTheEnd = !panel.IsEnabled(Control::cmdStart);
    core.Click(Control::cmdStop);
    if (signalWatcher.joinable()) {
        if (signalled == 0) {
            // No signal came: wake the watcher with one it does not act on.
            pthread_kill(signalWatcher.native_handle(), SIGUSR1);
        }
        signalWatcher.join();
    }
    const double seconds = Seconds(Clock::now() - start);
    const long residentAtEnd = ResidentKiB();
    residentMax = std::max(residentMax, residentAtEnd);

    const uint64_t blocks = core.ContinuousBlocksWritten();
    std::printf("run: %.1f s, %s\n", seconds,
                signalled != 0 ? "stopped by a signal"
                : ranToTheEnd  ? "stopped by the soak"
                               : "ended before the soak stopped it");
    std::printf("buffers read: %llu\n", static_cast<unsigned long long>(buffers));
    std::printf("blocks appended: %llu\n", static_cast<unsigned long long>(blocks));
    std::printf("samples per buffer: %d\n", kSamples);
    std::printf("lines expected: %llu\n",
                static_cast<unsigned long long>(blocks * static_cast<uint64_t>(kSamples)));
    std::printf("sample rate read: %.0f per second\n",
                static_cast<double>(buffers) * kSamples / seconds);
    std::printf("save per buffer: mean %.2f ms, slowest %.2f ms (a buffer lasts 98.3 ms)\n",
                buffers > 0 ? Seconds(allSaves) * 1e3 / static_cast<double>(buffers) : 0.0,
                Seconds(slowestSave) * 1e3);
    std::printf("resident memory: start %ld KiB, end %ld KiB, highest %ld KiB\n", residentAtStart,
                residentAtEnd, residentMax);
    std::printf("final status: %s\n", panel.Text(Control::StatusLabel).c_str());
    std::printf("messages shown: %zu\n", dialogs.Calls().size());
    for (const common::DialogCall& call : dialogs.Calls()) {
        std::printf("  %s: %s\n", call.title.c_str(), call.text.c_str());
    }
    const bool clean =
        (ranToTheEnd || signalled != 0) && dialogs.Calls().empty() && blocks == buffers;
    return clean ? 0 : 1;
}
