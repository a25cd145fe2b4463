#pragma once
// Runs a sweep from the window on the panel itself: the same plan and SweepRun as
// `stimresp sweep`, on the panel's open driver and device, through the panel's state (the
// session types each point's settings into the panel's boxes, which show them, and the grid
// and the readout strip show each run's last buffer). The run takes place on the GUI thread
// inside the panel's own event loop (its runs wait in Panel::RunEventsUntil), so the windows
// are redrawn, timers fire and Cancel is heard while a point is measured: Cancel stops the
// run under way as Stop would (within the buffer being filled), drops that point and keeps
// those measured. While the sweep lasts the panel's controls take no clicks or keys (they
// stay visible), so nothing but the sweep drives the panel; afterwards it is as usable as
// before, showing the last point's settings ("Continuous" as it was before the sweep).
//
// With the log on, the layout workbook is the one in the panel's "Layout Workbook" box; a log
// that holds points of another device is refused unless it is reset (as the command line
// does), and after the sweep the panel's workbook view shows the saved workbook.
//
// Threading: GUI thread only.

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/measure/SweepResults.h"
#include "app/measure/SweepRun.h"
#include "frontpanel/window/sweep/SweepSettingsForm.h"

namespace stimresp::frontpanel {

class Acquire;

class SweepController final : public QObject {
    Q_OBJECT

public:
    explicit SweepController(Acquire& panel, QObject* parent = nullptr);
    ~SweepController() override;

    // Plans the sweep and has it start from the event loop as soon as this returns. Nothing
    // and the message for the user when it cannot start (a plan the board cannot run, the
    // panel running or a sweep under way).
    std::optional<QString> Start(const SweepRequest& request);
    // Stops the sweep (the point being measured dropped); nothing while none runs.
    void Cancel();

    bool Running() const { return m_running; }
    bool Cancelled() const { return m_cancelled; }
    size_t PlannedPoints() const { return m_plan.size(); }
    int16_t Device() const { return m_device; }
    // The layout workbook of the last sweep with the log on (empty otherwise).
    const QString& Layout() const { return m_layout; }

signals:
    // The sweep started on the panel (after its preparation).
    void started();
    // A point (of the grid or a refined one) was measured, analysed and logged.
    void pointMeasured(const app::measure::SweepRow& row);
    // The sweep ended: finished, cancelled (outcome.interrupted) or failed (failure not
    // empty; also when it could not be prepared, with no points).
    void ended(const app::measure::SweepOutcome& outcome, const QString& failure);

private:
    void Run(SweepRequest request);

    Acquire& m_panel;
    std::vector<app::measure::PlannedPoint> m_plan;
    int16_t m_device = 0;
    QString m_layout;
    bool m_running = false;
    bool m_cancelled = false;
};

}  // namespace stimresp::frontpanel
