// The live scope through a continuous run on the board's real-time clock at its top rate,
// 333,333 samples per second in buffers of 32,766 (about ten buffers a second), in the window
// Acquire: every buffer must be read (no data lost) while the scope draws what the screen
// takes. Not a benchmark and not part of the tests; run by hand, under Xvfb for a real screen:
//
//   xvfb-run -a build/bench/frontpanel/frontpanel_scope_soak 60 scope.png [SAMPLES CYCLES [RATE]]
//
// (by default 32766 samples and 983 cycles, 10 kHz; fewer samples make more buffers a second)
//
// Prints the buffers read, the data-lost messages, the scope's frames, the time the drawing
// took against the process's processor time and the run's length; with a picture name, the
// scope is grabbed into it half way through.

#include <sys/resource.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/Dialogs.h"
#include "daq/DriverRegistry.h"
#include "daq/sim/SimDriver.h"
#include "frontpanel/FrontPanel.h"
#include "frontpanel/window/Acquire.h"
#include "frontpanel/window/ReadoutStrip.h"
#include "frontpanel/window/ScopeWindow.h"

namespace {

using namespace stimresp;
using frontpanel::Control;

double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SECONDS [PICTURE.png [SAMPLES CYCLES [RATE]]]\n", argv[0]);
        return 2;
    }
    const double seconds = std::strtod(argv[1], nullptr);
    const QString picture = argc > 2 ? QString::fromUtf8(argv[2]) : QString();
    const std::string samples = argc > 4 ? argv[3] : "32766";
    const std::string cycles = argc > 4 ? argv[4] : "983";
    const std::string rate = argc > 5 ? argv[5] : "333333";
    QApplication application(argc, argv);

    daq::DriverRegistry registry;
    daq::sim::SimSettings settings;
    settings.clock = daq::sim::SimClock::RealTime;
    registry.Register(std::string(daq::sim::kSimDriverName),
                      [settings] { return std::make_shared<daq::sim::SimDriver>(settings); });
    common::ScriptedDialogs dialogs;
    frontpanel::FrontPanelOptions options;
    options.registry = &registry;
    int64_t buffers = 0;
    options.bufferRead = [&](int16_t, std::span<const float>) { ++buffers; };
    auto window = std::make_unique<frontpanel::Acquire>(dialogs, options);
    window->SetEndFunction([](int) {});
    window->Load();
    window->show();
    const auto enter = [&](Control box, const std::string& text) {
        window->SetText(box, text);
        window->Core().LostFocus(*frontpanel::FrontPanel::BoxOf(box));
    };
    enter(Control::NumberOfSamplesTextBox, samples);
    enter(Control::SamplingFrequencyTextBox, rate);
    enter(Control::CyclesTextBox, cycles);
    window->SetValue(Control::chkUpdateOnEnd, 0);
    static_cast<QAbstractButton*>(window->Widget(Control::chkContinuous))->click();
    window->OpenScope();
    QApplication::processEvents();
    const frontpanel::ScopeView& scope = window->Scope()->View();
    const int64_t framesBefore = scope.FramesDrawn();
    const int64_t drawingBefore = scope.DrawingNanoseconds();

    const auto started = std::chrono::steady_clock::now();
    const double processorBefore = ProcessorSeconds();
    window->Core().Click(Control::cmdStart);
    if (!(picture.isEmpty() || picture == "-")) {
        QTimer::singleShot(static_cast<int>(seconds * 500), [&] {
            window->Scope()->grab().save(picture);
            window->grab().save(QString(picture).replace(".png", "-panel.png"));
        });
    }
    window->RunEventsUntil([] { return false; },
                           std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)));
    window->Core().Click(Control::cmdStop);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double processor = ProcessorSeconds() - processorBefore;
    const double drawing = static_cast<double>(scope.DrawingNanoseconds() - drawingBefore) * 1e-9;
    const int64_t frames = scope.FramesDrawn() - framesBefore;

    int lost = 0;
    for (const common::DialogCall& call : dialogs.Calls()) {
        lost += call.text == frontpanel::kDataLost ? 1 : 0;
        std::printf("message: %s\n", call.text.c_str());
    }
    std::printf(
        "run %.1f s: %lld buffers read (%.2f a second; the board fills %.2f), %d data lost\n", wall,
        static_cast<long long>(buffers), static_cast<double>(buffers) / wall,
        std::strtod(rate.c_str(), nullptr) / std::strtod(samples.c_str(), nullptr), lost);
    std::printf(
        "scope: %lld frames, %.2f ms a frame, drawing %.2f s = %.1f %% of the process's "
        "%.2f s of processor time (%.1f %% of one core)\n",
        static_cast<long long>(frames), frames > 0 ? drawing * 1e3 / frames : 0.0, drawing,
        processor > 0 ? 100.0 * drawing / processor : 0.0, processor, 100.0 * drawing / wall);
    std::printf("last readout: %s\n", window->Strip().Readout().toUtf8().constData());
    const int code = lost == 0 && buffers > 0 ? 0 : 1;
    window.reset();
    return code;
}
