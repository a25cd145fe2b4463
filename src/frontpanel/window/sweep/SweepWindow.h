#pragma once
// The window Sweep: a stepped frequency sweep as `stimresp sweep` runs it (the same plan and
// the same SweepRun, on the board's driver and the panel's device), opened from the strip
// under the panel, non-modal. The sweep runs on a thread of its own with a panel of its own
// (SweepRun's session), so the window's event loop goes on: every measured point is handed to
// the window and drawn at once on a live Bode plot (gain in dB and phase over a log frequency
// axis, markers, flagged points drawn in another colour with their flags in a tooltip). Cancel
// stops the sweep before its next point and keeps the points measured; the summary (pass band,
// -3 dB corners, bandwidth, peak) goes into a table at the end, and the points can be saved as
// the sweep's CSV.
//
// Threading: the window is the GUI thread's; the sweep's thread only runs SweepRun and posts
// its points to the window. Destroying the window cancels a sweep and waits for its thread.

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/measure/SweepResults.h"
#include "app/measure/SweepRun.h"

class QChart;
class QCheckBox;
class QLabel;
class QLineEdit;
class QLineSeries;
class QPushButton;
class QScatterSeries;
class QTableWidget;
class QLogValueAxis;
class QValueAxis;

namespace stimresp::daq {
class DriverRegistry;
}

namespace stimresp::frontpanel {

class Acquire;
class WindowSettings;

class SweepWindow final : public QWidget {
    Q_OBJECT

public:
    // device() gives the device to sweep when Start is clicked (the panel's), driver() the
    // name of the driver whose sample clock the plan takes (the panel's; empty: the default,
    // the simulated board).
    SweepWindow(daq::DriverRegistry& registry, std::function<int16_t()> device,
                std::function<std::string()> driver = {}, QWidget* parent = nullptr);
    ~SweepWindow() override;

    // The settings' boxes (from, to, points a decade, amplitude) and the buttons.
    QLineEdit* FromBox() const { return m_from; }
    QLineEdit* ToBox() const { return m_to; }
    QLineEdit* PerDecadeBox() const { return m_perDecade; }
    QLineEdit* AmplitudeBox() const { return m_amplitude; }
    // Ticked: every point's distortion too (THD and SNR in the cursor's text, the THD+N and
    // SNR columns in the exported CSV).
    QCheckBox* DistortionBox() const { return m_distortion; }
    QPushButton* StartButton() const { return m_start; }
    QPushButton* CancelButton() const { return m_cancel; }

    bool Running() const { return m_thread.joinable() && !m_finished; }
    // The points drawn so far, by ascending frequency, and the last sweep's outcome.
    const std::vector<app::measure::SweepRow>& Rows() const { return m_rows; }
    const std::optional<app::measure::SweepOutcome>& Outcome() const { return m_outcome; }
    size_t PlannedPoints() const { return m_planned; }
    QString StatusText() const;
    QTableWidget* SummaryTable() const { return m_summary; }

    // Writes the points as the sweep's CSV (app/measure's WriteSweepCsv); false on failure.
    bool ExportCsv(const QString& file);

    // Shows a measured point: what the sweep's thread hands over for each point (public for
    // the benchmark of a point added to a long plot).
    void AddRow(const app::measure::SweepRow& row);

    // Keeps the settings' boxes in settings (read now, written at every Start); null: none.
    void KeepSettingsIn(WindowSettings* settings);

signals:
    // A point was drawn; the sweep ended (finished, cancelled or failed).
    void pointAdded(int count);
    void sweepEnded();

private:
    void Start();
    void Cancel();
    void Finish(app::measure::SweepOutcome outcome, std::string failure);
    void Redraw();
    void FillSummary();
    void Join();

    daq::DriverRegistry& m_registry;
    std::function<int16_t()> m_device;
    std::function<std::string()> m_driver;
    WindowSettings* m_settings = nullptr;

    QLineEdit* m_from = nullptr;
    QLineEdit* m_to = nullptr;
    QLineEdit* m_perDecade = nullptr;
    QLineEdit* m_amplitude = nullptr;
    QCheckBox* m_distortion = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_export = nullptr;
    QLabel* m_status = nullptr;
    QTableWidget* m_summary = nullptr;
    QChart* m_chart = nullptr;
    QLogValueAxis* m_frequencyAxis = nullptr;
    QValueAxis* m_gainAxis = nullptr;
    QValueAxis* m_phaseAxis = nullptr;
    QLineSeries* m_gain = nullptr;
    QLineSeries* m_phase = nullptr;
    QScatterSeries* m_gainFlagged = nullptr;
    QScatterSeries* m_phaseFlagged = nullptr;

    std::thread m_thread;
    std::atomic<bool> m_cancelled{false};
    bool m_finished = true;
    size_t m_planned = 0;
    std::vector<app::measure::SweepRow> m_rows;
    std::optional<app::measure::SweepOutcome> m_outcome;
};

// Puts a "Sweep..." button on the window's strip that opens (or raises) the Sweep window on
// the window's driver registry and its device.
void InstallSweepWindow(Acquire& window, daq::DriverRegistry& registry);

}  // namespace stimresp::frontpanel
