#include "frontpanel/window/sweep/SweepController.h"

#include <QMetaObject>
#include <QPointer>

#include <exception>
#include <filesystem>
#include <string>

#include "app/measure/BoardClock.h"
#include "app/measure/PanelSession.h"
#include "app/measure/SweepPlan.h"
#include "common/NumberText.h"
#include "frontpanel/window/Acquire.h"
#include "frontpanel/window/sweep/PanelInputBlock.h"

namespace stimresp::frontpanel {
namespace {

namespace measure = app::measure;

// A log of another device's points, which the sweep would mix with its own: the message, or
// nothing when the log may take the sweep's points.
std::optional<QString> ForeignLog(const measure::ExistingLog* existing, int16_t device,
                                  bool reset) {
    if (existing == nullptr || existing->points == 0 || reset || !existing->device ||
        *existing->device == device) {
        return std::nullopt;
    }
    return QStringLiteral(
               "The layout workbook's log holds %1 points from %2 Hz to %3 Hz of device %4, and "
               "this sweep is of device %5: tick \"Reset the log first\" to start it anew.")
        .arg(existing->points)
        .arg(QString::fromStdString(common::SignificantText(existing->lowestHz, 6)))
        .arg(QString::fromStdString(common::SignificantText(existing->highestHz, 6)))
        .arg(*existing->device)
        .arg(device);
}

}  // namespace

SweepController::SweepController(Acquire& panel, QObject* parent)
    : QObject(parent), m_panel(panel) {}

// The Sweep window owns the controller and lives as long as the panel, which is destroyed
// only after its event loop (the one a sweep runs in) has returned.
SweepController::~SweepController() = default;

std::optional<QString> SweepController::Start(const SweepRequest& request) {
    if (m_running) {
        return QStringLiteral("A sweep is running.");
    }
    FrontPanel& core = m_panel.Core();
    if (core.Ended()) {
        return QStringLiteral("The panel has ended.");
    }
    const std::string driver = core.DriverName();
    if (driver.empty()) {
        return QString::fromUtf8(kNoDriverOpened.data(), kNoDriverOpened.size());
    }
    if (!m_panel.IsEnabled(Control::cmdStart)) {
        return QStringLiteral("The panel is running: stop it first.");
    }
    const std::optional<measure::SampleClock> clock = measure::SampleClockOfDriver(driver);
    if (!clock) {
        return QStringLiteral(
                   "The sample clock of the driver \"%1\" is not known, so no sweep "
                   "can be planned.")
            .arg(QString::fromStdString(driver));
    }
    measure::PlanOptions options = request.options;
    options.clock = *clock;
    try {
        m_plan = measure::PlanSweep(request.grid, options);
    } catch (const std::exception& e) {
        m_plan.clear();
        return QString::fromUtf8(e.what());
    }
    m_layout = request.logIntoLayout
                   ? QString::fromStdString(m_panel.Text(Control::FileBoxExcelLink)).trimmed()
                   : QString();
    if (request.logIntoLayout && m_layout.isEmpty()) {
        return QStringLiteral("The panel's Layout Workbook box is empty.");
    }
    m_device = core.State().DeviceNumber;
    m_running = true;
    m_cancelled = false;
    SweepRequest planned = request;
    planned.options = options;
    QPointer<SweepController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, planned] {
            if (self) {
                self->Run(planned);
            }
        },
        Qt::QueuedConnection);
    return std::nullopt;
}

void SweepController::Cancel() {
    if (m_running) {
        m_cancelled = true;
    }
}

void SweepController::Run(SweepRequest request) {
    measure::SweepSetup setup;
    setup.plan = m_plan;
    setup.planOptions = request.options;
    setup.refine = request.refine;
    setup.distortion = request.distortion;
    setup.amplitudeText = request.amplitudeText;
    if (request.logIntoLayout) {
        setup.layout = std::filesystem::path(m_layout.toStdString());
        setup.resetLog = request.resetLog;
    }
    // Asked before every point and between the events of every run: Cancel is a click, an
    // event of the loop the run waits in, so the run stops at once.
    setup.interrupted = [this] { return m_cancelled; };
    setup.session.stopRequested = [this] { return m_cancelled; };
    setup.session.device = m_device;
    measure::OpenPanel open;
    open.panel = &m_panel;
    open.core = &m_panel.Core();
    open.messages = &m_panel.MessagesShown();
    open.followBuffers = [this](Acquire::BufferFollower follower) {
        m_panel.FollowBuffers(std::move(follower));
    };
    setup.session.openPanel = open;

    measure::SweepObserver observer;
    observer.measured = [this](size_t, size_t, const measure::SweepRow& row) {
        emit pointMeasured(row);
    };
    observer.refined = [this](size_t, const measure::SweepRow& row) { emit pointMeasured(row); };

    measure::SweepOutcome outcome;
    QString failure;
    // The sweep ticks "Continuous" for its points of many buffers; the panel's own runs
    // afterwards are as the user had them.
    const int continuous = m_panel.Value(Control::chkContinuous);
    {
        const PanelInputBlock block(m_panel);
        measure::SweepRun sweep(std::move(setup), observer);
        try {
            sweep.Prepare();
            if (const auto foreign = ForeignLog(sweep.Existing(), m_device, request.resetLog)) {
                failure = *foreign;
            } else {
                emit started();
                outcome = sweep.Run();
                if (outcome.failure) {
                    failure = QString::fromStdString(outcome.failure->reason);
                }
            }
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    if (!m_panel.Core().Ended() && m_panel.Value(Control::chkContinuous) != continuous &&
        m_panel.IsEnabled(Control::cmdStart)) {
        m_panel.SetValue(Control::chkContinuous, continuous);
        m_panel.Core().Click(Control::chkContinuous);
    }
    if (outcome.workbookSaved && !m_panel.Core().Ended()) {
        m_panel.OpenLink(nullptr);  // the panel's workbook view shows the saved log
    }
    m_running = false;
    emit ended(outcome, failure);
}

}  // namespace stimresp::frontpanel
