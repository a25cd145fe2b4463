#include "frontpanel/window/RunAcquireWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QSettings>
#include <QTableView>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <string>
#include <vector>

#include "common/NumberReading.h"
#include "frontpanel/window/Acquire.h"
#include "frontpanel/window/ExitOnSignals.h"
#include "frontpanel/window/GridView.h"
#include "frontpanel/window/QtDialogs.h"

namespace stimresp::frontpanel {
namespace {

constexpr int kNoDisplay = 2;
constexpr std::chrono::seconds kRunLimit{60};

bool Set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

bool PlatformGivenIn(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "-platform" || std::string_view(argv[i]) == "--platform") {
            return true;
        }
    }
    return false;
}

// Half the peak-to-peak of a grid column as the window shows it (rows 1 to the last).
double HalfPeakToPeak(const GridModel& model, int column, char separator) {
    double low = 0;
    double high = 0;
    for (int row = 1; row <= model.rowCount(); ++row) {
        std::string text = model.CellText(row, column).toStdString();
        std::replace(text.begin(), text.end(), separator, '.');
        const double value = common::ReadLenientNumber(text);
        low = row == 1 ? value : std::min(low, value);
        high = row == 1 ? value : std::max(high, value);
    }
    return (high - low) / 2.0;
}

size_t LinesIn(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return static_cast<size_t>(
        std::count(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>(), '\n'));
}

void PrintDialogs(const common::ScriptedDialogs& dialogs, std::ostream& err) {
    for (const common::DialogCall& call : dialogs.Calls()) {
        err << "message box \"" << call.title << "\": " << call.text << "\n";
    }
}

}  // namespace

int RunAcquireWindow(int& argc, char** argv, std::ostream& err,
                     const std::function<void(Acquire&)>& extend) {
    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM") &&
        !PlatformGivenIn(argc, argv)) {
        err << "stimresp: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are "
               "not set); set QT_QPA_PLATFORM=offscreen to run it without one\n";
        return kNoDisplay;
    }
    QApplication application(argc, argv);
    QtDialogs dialogs;
    Acquire window(dialogs);
    window.KeepSettingsIn(WindowSettings::DesktopStore());
    dialogs.SetParent(&window);
    window.Load();
    if (window.Ended()) {
        return window.ExitCode();
    }
    if (extend) {
        extend(window);
    }
    // Ctrl-C and SIGTERM run Exit (the run stopped, the driver released, the files closed);
    // the program then ends with 128 + the signal, as a shell expects of an interrupted one.
    ExitOnSignals exitOnSignals([&](int signal) {
        err << "stimresp: " << (signal == SIGINT ? "interrupted (SIGINT)" : "terminated (SIGTERM)")
            << ": Exit\n";
        static_cast<QAbstractButton*>(window.Widget(Control::cmdExit))->click();
    });
    window.show();
    const int code = QApplication::exec();
    if (exitOnSignals.Caught() != 0) {
        return 128 + exitOnSignals.Caught();
    }
    return window.Ended() ? window.ExitCode() : code;
}

int RunAcquireOnce(int& argc, char** argv, std::ostream& out, std::ostream& err) {
    if (!Set("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    common::ScriptedDialogs dialogs;
    Acquire window(dialogs);
    window.SetEndFunction([](int) {});
    window.Load();
    if (window.Ended()) {
        PrintDialogs(dialogs, err);
        err << "start-up ended the program with exit code " << window.ExitCode() << "\n";
        return window.ExitCode();
    }
    window.show();

    const auto status = [&] { return window.Text(Control::StatusLabel); };
    static_cast<QAbstractButton*>(window.Widget(Control::cmdStart))->click();
    const bool ended = window.RunEventsUntil(
        [&] { return window.IsEnabled(Control::cmdStart) && status() == kStatusStopped; },
        kRunLimit);
    if (!ended || window.Ended()) {
        PrintDialogs(dialogs, err);
        err << "the one-shot run did not end; the status line reads \"" << status() << "\"\n";
        return 1;
    }
    const std::string statusLine = status();
    for (const Control save : {Control::cmdSaveIn, Control::cmdSaveOut, Control::cmdSaveBoth}) {
        static_cast<QAbstractButton*>(window.Widget(save))->click();
    }
    if (!dialogs.Calls().empty()) {
        PrintDialogs(dialogs, err);
        return 1;
    }

    const MeasurementState& state = window.Core().State();
    const GridModel& grid = window.Grid1().Model();
    const char separator = window.DecimalSeparator();
    const double stimulus = HalfPeakToPeak(grid, 1, separator);
    const double response = HalfPeakToPeak(grid, 2, separator);
    out << "Status line: " << statusLine << "\n";
    out << "One-shot run on device " << state.DeviceNumber << ": " << state.NumberOfSamples()
        << " samples at " << state.SamplingFrequency << " Hz, "
        << state.StimulusParameters.ActualFrequency << " Hz stimulus\n";
    out << std::fixed << std::setprecision(4)
        << "Gain seen in the grid (response over stimulus, half peak-to-peak): "
        << (stimulus > 0 ? response / stimulus : 0.0) << " (" << response << " V over " << stimulus
        << " V)\n";
    out << "Files saved:\n";
    for (const Control box : {Control::FileBoxIn, Control::FileBoxOut, Control::FileBoxBoth}) {
        const std::string file = window.Text(box);
        out << "  " << file << " (" << LinesIn(file) << " lines)\n";
    }
    static_cast<QAbstractButton*>(window.Widget(Control::cmdExit))->click();
    return window.Ended() ? window.ExitCode() : 0;
}

}  // namespace stimresp::frontpanel
