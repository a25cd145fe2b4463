#pragma once
// The window Sweep: a stepped frequency sweep as `stimresp sweep` runs it, on the panel
// itself (SweepController: the panel's driver, device and boxes), opened from the strip under
// the panel, non-modal. On the left its settings (SweepSettingsForm), Start and Cancel, the
// exports and the summary; on the right the live Bode plot (BodePlotView), each point drawn
// as it is measured. At the end the summary (pass band, -3 dB corners, bandwidth, peak) goes
// into the table and onto the plot; the points can be saved as the sweep's CSV, the plot as
// PNG, SVG or PDF, and a layout workbook the sweep logged into can be opened in the desktop's
// spreadsheet program. A new sweep keeps the one before on the plot as an overlay (the last
// five), until Clear.
//
// Closing the window cancels a sweep under way. GUI thread only.

#include <QDateTime>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "app/measure/SweepResults.h"
#include "app/measure/SweepRun.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace stimresp::frontpanel {

class Acquire;
class BodePlotView;
class SweepController;
class SweepSettingsForm;
class WindowSettings;

class SweepWindow final : public QWidget {
    Q_OBJECT

public:
    explicit SweepWindow(Acquire& panel, QWidget* parent = nullptr);
    ~SweepWindow() override;

    SweepSettingsForm& Form() const { return *m_form; }
    BodePlotView& Plot() const { return *m_plot; }
    QPushButton* StartButton() const { return m_start; }
    QPushButton* CancelButton() const { return m_cancel; }
    QPushButton* ExportCsvButton() const { return m_exportCsv; }
    QPushButton* ExportPlotButton() const { return m_exportPlot; }
    QPushButton* OpenSpreadsheetButton() const { return m_openSpreadsheet; }
    QPushButton* ClearButton() const { return m_clear; }

    bool Running() const;
    // The points drawn so far, by ascending frequency, and the last sweep's outcome.
    const std::vector<app::measure::SweepRow>& Rows() const;
    const std::optional<app::measure::SweepOutcome>& Outcome() const { return m_outcome; }
    size_t PlannedPoints() const;
    QString StatusText() const;
    QTableWidget* SummaryTable() const { return m_summary; }

    // Writes the points as the sweep's CSV, the plot by the file's extension; false (and why
    // in the status line) on failure.
    bool ExportCsv(const QString& file);
    bool ExportPlot(const QString& file);
    // Opens the layout workbook of the last sweep in the desktop's program for it.
    void OpenSpreadsheet();
    // What opens a file's URL (the desktop's, QDesktopServices::openUrl; tests give theirs).
    void SetUrlOpener(std::function<bool(const QUrl&)> opener) { m_openUrl = std::move(opener); }

    // Keeps the settings in settings (read now, written at every Start); null: none.
    void KeepSettingsIn(WindowSettings* settings);

signals:
    // A point was drawn; the sweep ended (finished, cancelled or failed).
    void pointAdded(int count);
    void sweepEnded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Start();
    void Cancel();
    void Started();
    void Added(const app::measure::SweepRow& row);
    void Ended(const app::measure::SweepOutcome& outcome, const QString& failure);
    void FillSummary(const app::measure::SweepSummary& summary);
    void SetStatus(const QString& text);

    Acquire& m_panel;
    SweepController* m_controller = nullptr;
    SweepSettingsForm* m_form = nullptr;
    BodePlotView* m_plot = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_exportCsv = nullptr;
    QPushButton* m_exportPlot = nullptr;
    QPushButton* m_openSpreadsheet = nullptr;
    QPushButton* m_clear = nullptr;
    QLabel* m_status = nullptr;
    QTableWidget* m_summary = nullptr;
    std::function<bool(const QUrl&)> m_openUrl;

    std::optional<app::measure::SweepOutcome> m_outcome;
    QString m_workbook;  // the layout the last sweep saved, if any
    // The sweep shown, for its overlay when the next starts.
    int m_shownDevice = 0;
    QDateTime m_shownAt;
};

// Puts a "Sweep..." button on the window's strip that opens (or raises) the Sweep window on
// the window's panel.
void InstallSweepWindow(Acquire& window);

}  // namespace stimresp::frontpanel
