#include "frontpanel/window/sweep/SweepWindow.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPushButton>
#include <QScatterSeries>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include "app/measure/BoardClock.h"
#include "app/measure/PanelSession.h"
#include "app/measure/SweepPlan.h"
#include "common/NumberReading.h"
#include "daq/sim/SimDriver.h"
#include "frontpanel/window/Acquire.h"
#include "frontpanel/window/ReadoutStrip.h"
#include "frontpanel/window/WindowSettings.h"

namespace stimresp::frontpanel {
namespace {

namespace measure = app::measure;

const QColor kGainColour(0x1f, 0x77, 0xb4);
const QColor kPhaseColour(0x2c, 0xa0, 0x2c);
const QColor kFlaggedColour(0xff, 0x7f, 0x0e);

QString Number(double value, int digits = 4) {
    return QString::number(value, 'g', digits);
}

QLineEdit* Box(const char* text, QWidget* parent) {
    auto* box = new QLineEdit(QString::fromUtf8(text), parent);
    box->setMaximumWidth(90);
    return box;
}

// The range of values with a little room, at least `least` wide.
std::pair<double, double> Padded(double low, double high, double least) {
    if (!(high - low >= least)) {
        const double middle = (low + high) / 2.0;
        low = middle - least / 2.0;
        high = middle + least / 2.0;
    }
    const double room = (high - low) * 0.08;
    return {low - room, high + room};
}

}  // namespace

SweepWindow::SweepWindow(daq::DriverRegistry& registry, std::function<int16_t()> device,
                         std::function<std::string()> driver, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_registry(registry),
      m_device(std::move(device)),
      m_driver(std::move(driver)) {
    setObjectName(QStringLiteral("Sweep"));
    setWindowTitle(QStringLiteral("Sweep"));

    auto* settings = new QFormLayout;
    m_from = Box("10", this);
    m_to = Box("20000", this);
    m_perDecade = Box("10", this);
    m_amplitude = Box("1", this);
    settings->addRow(QStringLiteral("From (Hz)"), m_from);
    settings->addRow(QStringLiteral("To (Hz)"), m_to);
    settings->addRow(QStringLiteral("Points a decade"), m_perDecade);
    settings->addRow(QStringLiteral("Amplitude (V)"), m_amplitude);
    m_distortion = new QCheckBox(QStringLiteral("THD, THD+N and SNR of every point"), this);
    settings->addRow(QStringLiteral("Distortion"), m_distortion);
    m_start = new QPushButton(QStringLiteral("Start"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_export = new QPushButton(QStringLiteral("Export CSV\u2026"), this);
    m_cancel->setEnabled(false);
    m_export->setEnabled(false);
    m_status = new QLabel(QStringLiteral("No sweep yet."), this);
    m_status->setWordWrap(true);
    m_summary = new QTableWidget(0, 2, this);
    m_summary->setHorizontalHeaderLabels({QStringLiteral("Readout"), QStringLiteral("Value")});
    m_summary->horizontalHeader()->setStretchLastSection(true);
    m_summary->verticalHeader()->hide();
    m_summary->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto* side = new QVBoxLayout;
    side->addLayout(settings);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_start);
    buttons->addWidget(m_cancel);
    side->addLayout(buttons);
    side->addWidget(m_export);
    side->addWidget(m_status);
    side->addWidget(m_summary, 1);

    m_chart = new QChart;
    m_chart->setTitle(QStringLiteral("Bode plot"));
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_frequencyAxis = new QLogValueAxis;
    m_frequencyAxis->setTitleText(QStringLiteral("Frequency (Hz)"));
    m_frequencyAxis->setLabelFormat(QStringLiteral("%g"));
    m_frequencyAxis->setMinorTickCount(-1);
    m_gainAxis = new QValueAxis;
    m_gainAxis->setTitleText(QStringLiteral("Gain (dB)"));
    m_phaseAxis = new QValueAxis;
    m_phaseAxis->setTitleText(QStringLiteral("Phase (\u00b0, lag negative)"));
    m_chart->addAxis(m_frequencyAxis, Qt::AlignBottom);
    m_chart->addAxis(m_gainAxis, Qt::AlignLeft);
    m_chart->addAxis(m_phaseAxis, Qt::AlignRight);
    const auto series = [&](auto* made, const QString& name, const QColor& colour,
                            QValueAxis* axis) {
        made->setName(name);
        made->setColor(colour);
        m_chart->addSeries(made);
        made->attachAxis(m_frequencyAxis);
        made->attachAxis(axis);
        return made;
    };
    m_gain = series(new QLineSeries, QStringLiteral("Gain"), kGainColour, m_gainAxis);
    m_phase = series(new QLineSeries, QStringLiteral("Phase"), kPhaseColour, m_phaseAxis);
    for (QLineSeries* line : {m_gain, m_phase}) {
        line->setPointsVisible(true);
        line->setMarkerSize(4);
    }
    m_gainFlagged =
        series(new QScatterSeries, QStringLiteral("Flagged"), kFlaggedColour, m_gainAxis);
    m_phaseFlagged =
        series(new QScatterSeries, QStringLiteral("Flagged"), kFlaggedColour, m_phaseAxis);
    for (QScatterSeries* flagged : {m_gainFlagged, m_phaseFlagged}) {
        flagged->setMarkerSize(10);
        flagged->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    }
    // One legend entry for the flagged points of both curves.
    for (QLegendMarker* marker : m_chart->legend()->markers(m_phaseFlagged)) {
        marker->setVisible(false);
    }
    // The cursor: the point under the mouse, with its flags.
    for (QXYSeries* each :
         {static_cast<QXYSeries*>(m_gain), static_cast<QXYSeries*>(m_phase),
          static_cast<QXYSeries*>(m_gainFlagged), static_cast<QXYSeries*>(m_phaseFlagged)}) {
        connect(each, &QXYSeries::hovered, this, [this](const QPointF& point, bool state) {
            if (!state) {
                QToolTip::hideText();
                return;
            }
            const auto nearest =
                std::min_element(m_rows.begin(), m_rows.end(), [&](const auto& a, const auto& b) {
                    return std::abs(std::log(a.frequencyHz / point.x())) <
                           std::abs(std::log(b.frequencyHz / point.x()));
                });
            if (nearest == m_rows.end()) {
                return;
            }
            QString text = Number(nearest->frequencyHz, 6) + QStringLiteral(" Hz: ") +
                           Number(nearest->gainDb) + QStringLiteral(" dB, ") +
                           Number(nearest->dftPhaseDegrees) + QStringLiteral("\u00b0");
            if (nearest->distortion) {
                text += QStringLiteral("\nTHD ") + Number(nearest->distortion->thdDb) +
                        QStringLiteral(" dB, THD+N ") +
                        Number(nearest->distortion->thdPlusNoiseDb) + QStringLiteral(" dB, SNR ") +
                        Number(nearest->distortion->snrDb) + QStringLiteral(" dB");
            }
            const std::string flags = measure::RowFlagText(*nearest, ", ");
            if (!flags.empty()) {
                text += QStringLiteral("\nflags: ") + QString::fromStdString(flags);
            }
            QToolTip::showText(QCursor::pos(), text, this);
        });
    }
    auto* plot = new QChartView(m_chart, this);
    plot->setRenderHint(QPainter::Antialiasing);
    plot->setMinimumSize(560, 380);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(side);
    layout->addWidget(plot, 1);

    connect(m_start, &QPushButton::clicked, this, [this] { Start(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { Cancel(); });
    connect(m_export, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getSaveFileName(
            this, QStringLiteral("Export CSV"), QStringLiteral("sweep.csv"),
            QStringLiteral("CSV files (*.csv);;All files (*)"));
        if (!file.isEmpty() && !ExportCsv(file)) {
            m_status->setText(QStringLiteral("Could not write ") + file);
        }
    });
    Redraw();
}

SweepWindow::~SweepWindow() {
    m_cancelled = true;
    Join();
}

void SweepWindow::Join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

QString SweepWindow::StatusText() const {
    return m_status->text();
}

void SweepWindow::KeepSettingsIn(WindowSettings* settings) {
    m_settings = settings;
    if (m_settings == nullptr) {
        return;
    }
    for (auto [box, key] :
         {std::pair{m_from, "from"}, std::pair{m_to, "to"}, std::pair{m_perDecade, "perDecade"},
          std::pair{m_amplitude, "amplitude"}}) {
        box->setText(m_settings->Value(QStringLiteral("sweep/") + QLatin1String(key), box->text())
                         .toString());
    }
}

void SweepWindow::Start() {
    if (Running()) {
        return;
    }
    if (m_settings != nullptr) {
        for (auto [box, key] :
             {std::pair{m_from, "from"}, std::pair{m_to, "to"}, std::pair{m_perDecade, "perDecade"},
              std::pair{m_amplitude, "amplitude"}}) {
            m_settings->SetValue(QStringLiteral("sweep/") + QLatin1String(key), box->text());
        }
    }
    Join();
    measure::GridRequest grid;
    grid.fromHz = common::ReadLenientNumber(m_from->text().toStdString());
    grid.toHz = common::ReadLenientNumber(m_to->text().toStdString());
    grid.spacing = measure::GridSpacing::PerDecade;
    grid.count = static_cast<int32_t>(
        std::lround(common::ReadLenientNumber(m_perDecade->text().toStdString())));
    measure::SweepSetup setup;
    const std::string driver = m_driver ? m_driver() : std::string();
    const std::optional<measure::SampleClock> clock = measure::SampleClockOfDriver(
        driver.empty() ? std::string_view(daq::sim::kSimDriverName) : std::string_view(driver));
    if (!clock) {
        m_status->setText(QStringLiteral("The sample clock of the driver \"%1\" is not known, so "
                                         "no sweep can be planned.")
                              .arg(QString::fromStdString(driver)));
        return;
    }
    setup.planOptions.clock = *clock;
    try {
        setup.plan = measure::PlanSweep(grid, setup.planOptions);
    } catch (const std::exception& e) {
        m_status->setText(QString::fromUtf8(e.what()));
        return;
    }
    setup.amplitudeText = m_amplitude->text().toStdString();
    setup.distortion = m_distortion->isChecked();
    setup.session.device = m_device ? m_device() : 0;
    setup.session.registry = &m_registry;
    m_cancelled = false;
    setup.interrupted = [this] { return m_cancelled.load(); };
    m_planned = setup.plan.size();
    m_rows.clear();
    m_outcome.reset();
    m_summary->setRowCount(0);
    Redraw();
    m_finished = false;
    m_start->setEnabled(false);
    m_cancel->setEnabled(true);
    m_export->setEnabled(false);
    m_status->setText(QStringLiteral("Sweeping %1 points on device %2. . .")
                          .arg(m_planned)
                          .arg(setup.session.device));

    measure::SweepObserver observer;
    // Runs on the sweep's thread: the row goes to the window's thread as a copy.
    observer.measured = [this](size_t, size_t, const measure::SweepRow& row) {
        QMetaObject::invokeMethod(
            this, [this, row] { AddRow(row); }, Qt::QueuedConnection);
    };
    m_thread = std::thread([this, setup = std::move(setup), observer]() mutable {
        measure::SweepOutcome outcome;
        std::string failure;
        try {
            measure::SweepRun sweep(std::move(setup), observer);
            sweep.Prepare();
            outcome = sweep.Run();
            if (outcome.failure) {
                failure = outcome.failure->reason;
            }
        } catch (const std::exception& e) {
            failure = e.what();
        }
        QMetaObject::invokeMethod(
            this,
            [this, outcome = std::move(outcome), failure = std::move(failure)]() mutable {
                Finish(std::move(outcome), std::move(failure));
            },
            Qt::QueuedConnection);
    });
}

void SweepWindow::Cancel() {
    m_cancelled = true;
    m_cancel->setEnabled(false);
    m_status->setText(QStringLiteral("Cancelling after the point being measured. . ."));
}

void SweepWindow::AddRow(const measure::SweepRow& row) {
    measure::InsertByFrequency(m_rows, row);
    Redraw();
    if (!m_cancelled) {
        m_status->setText(QStringLiteral("Sweeping: %1 of %2 points, the last at %3 Hz. . .")
                              .arg(m_rows.size())
                              .arg(m_planned)
                              .arg(Number(row.frequencyHz, 6)));
    }
    emit pointAdded(static_cast<int>(m_rows.size()));
}

void SweepWindow::Redraw() {
    QList<QPointF> gain;
    QList<QPointF> phase;
    QList<QPointF> gainFlagged;
    QList<QPointF> phaseFlagged;
    double lowHz = 10.0;
    double highHz = 20000.0;
    double lowDb = std::numeric_limits<double>::infinity();
    double highDb = -lowDb;
    double lowDegrees = lowDb;
    double highDegrees = -lowDb;
    const std::vector<measure::BodePoint> points = measure::BodePointsOf(m_rows);
    for (const measure::BodePoint& point : points) {
        gain.append({point.frequencyHz, point.gainDb});
        phase.append({point.frequencyHz, point.phaseDegrees});
        if (point.flagged) {
            gainFlagged.append({point.frequencyHz, point.gainDb});
            phaseFlagged.append({point.frequencyHz, point.phaseDegrees});
        }
        lowDb = std::min(lowDb, point.gainDb);
        highDb = std::max(highDb, point.gainDb);
        lowDegrees = std::min(lowDegrees, point.phaseDegrees);
        highDegrees = std::max(highDegrees, point.phaseDegrees);
    }
    if (!points.empty()) {
        lowHz = points.front().frequencyHz;
        highHz = points.back().frequencyHz;
    } else {
        lowDb = -40;
        highDb = 0;
        lowDegrees = -180;
        highDegrees = 0;
    }
    m_gain->replace(gain);
    m_phase->replace(phase);
    m_gainFlagged->replace(gainFlagged);
    m_phaseFlagged->replace(phaseFlagged);
    const double spanHz = highHz > lowHz ? highHz / lowHz : 10.0;
    m_frequencyAxis->setRange(lowHz / std::pow(spanHz, 0.03), highHz * std::pow(spanHz, 0.03));
    const auto [dbLow, dbHigh] = Padded(lowDb, highDb, 1.0);
    m_gainAxis->setRange(dbLow, dbHigh);
    m_gainAxis->applyNiceNumbers();
    const auto [degreesLow, degreesHigh] = Padded(lowDegrees, highDegrees, 10.0);
    m_phaseAxis->setRange(degreesLow, degreesHigh);
    m_phaseAxis->applyNiceNumbers();
}

void SweepWindow::Finish(measure::SweepOutcome outcome, std::string failure) {
    Join();
    m_finished = true;
    // The outcome's rows are the sweep's final word (refined points included, if any).
    m_rows = outcome.rows;
    Redraw();
    const size_t measured = m_rows.size();
    m_outcome = std::move(outcome);
    if (!failure.empty()) {
        m_status->setText(QStringLiteral("The sweep failed after %1 of %2 points: %3")
                              .arg(measured)
                              .arg(m_planned)
                              .arg(QString::fromStdString(failure)));
    } else if (m_outcome->interrupted) {
        m_status->setText(
            QStringLiteral("Cancelled after %1 of %2 points.").arg(measured).arg(m_planned));
    } else {
        m_status->setText(QStringLiteral("Swept %1 points.").arg(measured));
    }
    FillSummary();
    m_start->setEnabled(true);
    m_cancel->setEnabled(false);
    m_export->setEnabled(!m_rows.empty());
    emit sweepEnded();
}

void SweepWindow::FillSummary() {
    const measure::SweepSummary summary = measure::Summarise(m_rows);
    std::vector<std::pair<QString, QString>> lines;
    lines.emplace_back(QStringLiteral("Points"), QString::number(summary.pointsUsed));
    if (summary.passBandGainDb) {
        lines.emplace_back(QStringLiteral("Pass band"), Number(*summary.passBandGainDb) + " dB");
    }
    for (const measure::Corner& corner : summary.corners) {
        lines.emplace_back(QStringLiteral("-3 dB corner"), Number(corner.frequencyHz, 5) + " Hz");
    }
    if (summary.bandwidthHz) {
        lines.emplace_back(QStringLiteral("Bandwidth"), Number(*summary.bandwidthHz, 5) + " Hz");
    }
    if (summary.peak) {
        lines.emplace_back(QStringLiteral("Peak"), Number(summary.peak->gainDb) + " dB at " +
                                                       Number(summary.peak->frequencyHz, 5) +
                                                       " Hz");
    }
    m_summary->setRowCount(static_cast<int>(lines.size()));
    for (size_t i = 0; i < lines.size(); ++i) {
        m_summary->setItem(static_cast<int>(i), 0, new QTableWidgetItem(lines[i].first));
        m_summary->setItem(static_cast<int>(i), 1, new QTableWidgetItem(lines[i].second));
    }
}

bool SweepWindow::ExportCsv(const QString& file) {
    std::ofstream out(file.toStdString(), std::ios::binary);
    measure::WriteSweepCsv(out, m_rows);
    out.close();
    return static_cast<bool>(out);
}

void InstallSweepWindow(Acquire& window, daq::DriverRegistry& registry) {
    QPushButton* button =
        window.Strip().AddButton(QStringLiteral("Sweep\u2026"), QStringLiteral("cmdOpenSweep"));
    auto* sweep = new SweepWindow(
        registry, [&window] { return window.Core().State().DeviceNumber; },
        [&window] { return window.Core().DriverName(); }, &window);
    sweep->KeepSettingsIn(&window.Settings());
    window.Settings().RestoreGeometry(sweep->objectName(), *sweep);
    QObject::connect(button, &QPushButton::clicked, sweep, [sweep] {
        sweep->show();
        sweep->raise();
    });
}

}  // namespace stimresp::frontpanel
