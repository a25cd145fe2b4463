#include "frontpanel/window/sweep/SweepWindow.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>
#include <filesystem>
#include <sstream>
#include <string>

#include "common/SafeSave.h"
#include "frontpanel/window/Acquire.h"
#include "frontpanel/window/ReadoutStrip.h"
#include "frontpanel/window/WindowSettings.h"
#include "frontpanel/window/sweep/BodePlotView.h"
#include "frontpanel/window/sweep/SweepController.h"
#include "frontpanel/window/sweep/SweepSettingsForm.h"

namespace stimresp::frontpanel {
namespace {

namespace measure = app::measure;

QString Number(double value, int digits = 4) {
    return QString::number(value, 'g', digits);
}

}  // namespace

SweepWindow::SweepWindow(Acquire& panel, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_panel(panel),
      m_openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
    setObjectName(QStringLiteral("Sweep"));
    setWindowTitle(QStringLiteral("Sweep"));
    m_controller = new SweepController(panel, this);
    m_form = new SweepSettingsForm(this);
    m_start = new QPushButton(QStringLiteral("Start"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_exportCsv = new QPushButton(QStringLiteral("Export CSV\u2026"), this);
    m_exportPlot = new QPushButton(QStringLiteral("Export plot\u2026"), this);
    m_exportPlot->setToolTip(QStringLiteral("PNG, SVG or PDF, by the file's extension"));
    m_openSpreadsheet = new QPushButton(QStringLiteral("Open in spreadsheet program"), this);
    m_openSpreadsheet->setToolTip(
        QStringLiteral("Opens the layout workbook the sweep logged into in the desktop's program "
                       "for .xlsx files"));
    m_clear = new QPushButton(QStringLiteral("Clear"), this);
    m_clear->setToolTip(QStringLiteral("Removes the earlier sweeps from the plot"));
    for (QPushButton* button : {m_cancel, m_exportCsv, m_exportPlot, m_openSpreadsheet, m_clear}) {
        button->setEnabled(false);
    }
    m_status = new QLabel(QStringLiteral("No sweep yet."), this);
    m_status->setWordWrap(true);
    m_summary = new QTableWidget(0, 2, this);
    m_summary->setHorizontalHeaderLabels({QStringLiteral("Readout"), QStringLiteral("Value")});
    m_summary->horizontalHeader()->setStretchLastSection(true);
    m_summary->verticalHeader()->hide();
    m_summary->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_plot = new BodePlotView(this);

    auto* buttons = new QGridLayout;
    buttons->addWidget(m_start, 0, 0);
    buttons->addWidget(m_cancel, 0, 1);
    buttons->addWidget(m_exportCsv, 1, 0);
    buttons->addWidget(m_exportPlot, 1, 1);
    buttons->addWidget(m_openSpreadsheet, 2, 0, 1, 2);
    buttons->addWidget(m_clear, 3, 0);
    auto* side = new QVBoxLayout;
    side->addWidget(m_form);
    side->addLayout(buttons);
    side->addWidget(m_status);
    side->addWidget(m_summary, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(side);
    layout->addWidget(m_plot, 1);

    connect(m_start, &QPushButton::clicked, this, [this] { Start(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { Cancel(); });
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_plot->ClearOverlays();
        m_clear->setEnabled(false);
    });
    connect(m_openSpreadsheet, &QPushButton::clicked, this, [this] { OpenSpreadsheet(); });
    connect(m_exportCsv, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getSaveFileName(
            this, QStringLiteral("Export CSV"), QStringLiteral("sweep.csv"),
            QStringLiteral("CSV files (*.csv);;All files (*)"));
        if (!file.isEmpty()) {
            ExportCsv(file);
        }
    });
    connect(m_exportPlot, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getSaveFileName(
            this, QStringLiteral("Export plot"), QStringLiteral("bode.png"),
            QStringLiteral("PNG images (*.png);;SVG drawings (*.svg);;PDF documents (*.pdf)"));
        if (!file.isEmpty()) {
            ExportPlot(file);
        }
    });
    connect(m_controller, &SweepController::started, this, [this] { Started(); });
    connect(m_controller, &SweepController::pointMeasured, this,
            [this](const measure::SweepRow& row) { Added(row); });
    connect(m_controller, &SweepController::ended, this,
            [this](const measure::SweepOutcome& outcome, const QString& failure) {
                Ended(outcome, failure);
            });
}

SweepWindow::~SweepWindow() = default;

bool SweepWindow::Running() const {
    return m_controller->Running();
}

const std::vector<measure::SweepRow>& SweepWindow::Rows() const {
    return m_plot->Rows();
}

size_t SweepWindow::PlannedPoints() const {
    return m_controller->PlannedPoints();
}

QString SweepWindow::StatusText() const {
    return m_status->text();
}

void SweepWindow::SetStatus(const QString& text) {
    m_status->setText(text);
}

void SweepWindow::KeepSettingsIn(WindowSettings* settings) {
    m_form->KeepIn(settings);
}

void SweepWindow::Start() {
    if (Running()) {
        return;
    }
    m_form->Keep();
    QString problem;
    const std::optional<SweepRequest> request = m_form->Request(problem);
    if (!request) {
        SetStatus(problem);
        return;
    }
    if (const std::optional<QString> refused = m_controller->Start(*request)) {
        SetStatus(*refused);
        return;
    }
    if (!m_plot->Rows().empty()) {
        m_plot->KeepAsOverlay(m_shownDevice, m_shownAt);
    }
    m_shownDevice = m_controller->Device();
    m_shownAt = QDateTime::currentDateTime();
    m_plot->Begin(request->grid.fromHz, request->grid.toHz);
    m_outcome.reset();
    m_workbook.clear();
    m_summary->setRowCount(0);
    m_start->setEnabled(false);
    m_cancel->setEnabled(true);
    for (QPushButton* button : {m_exportCsv, m_exportPlot, m_openSpreadsheet}) {
        button->setEnabled(false);
    }
    m_clear->setEnabled(m_plot->Overlays() > 0);
    setWindowTitle(QStringLiteral("Sweep \u2014 ") +
                   QString::fromStdString(
                       DeviceDescription(m_panel.Core().DriverName(), m_controller->Device())));
    SetStatus(QStringLiteral("Preparing %1 points on device %2. . .")
                  .arg(m_controller->PlannedPoints())
                  .arg(m_controller->Device()));
}

void SweepWindow::Started() {
    SetStatus(QStringLiteral("Sweeping %1 points on device %2. . .")
                  .arg(m_controller->PlannedPoints())
                  .arg(m_controller->Device()));
}

void SweepWindow::Cancel() {
    if (!Running()) {
        return;
    }
    m_controller->Cancel();
    m_cancel->setEnabled(false);
    SetStatus(QStringLiteral("Cancelling the point being measured. . ."));
}

void SweepWindow::Added(const measure::SweepRow& row) {
    m_plot->Add(row);
    if (!m_controller->Cancelled()) {
        SetStatus(QStringLiteral("Sweeping: %1 of %2 points, the last at %3 Hz. . .")
                      .arg(m_plot->Rows().size())
                      .arg(m_controller->PlannedPoints())
                      .arg(Number(row.frequencyHz, 6)));
    }
    emit pointAdded(static_cast<int>(m_plot->Rows().size()));
}

void SweepWindow::Ended(const measure::SweepOutcome& outcome, const QString& failure) {
    // The outcome's rows are the sweep's final word (refined points included, if any).
    m_plot->Show(outcome.rows);
    const measure::SweepSummary summary = measure::Summarise(outcome.rows);
    m_plot->ShowSummary(summary);
    m_outcome = outcome;
    const size_t measured = outcome.rows.size();
    const size_t planned = m_controller->PlannedPoints();
    if (!failure.isEmpty()) {
        SetStatus(QStringLiteral("The sweep failed after %1 of %2 points: %3")
                      .arg(measured)
                      .arg(planned)
                      .arg(failure));
    } else if (outcome.interrupted) {
        SetStatus(QStringLiteral("Cancelled after %1 of %2 points.").arg(measured).arg(planned));
    } else {
        SetStatus(QStringLiteral("Swept %1 points.").arg(measured));
    }
    if (outcome.workbookSaved) {
        m_workbook = m_controller->Layout();
        SetStatus(StatusText() + QStringLiteral(" Logged into ") + m_workbook + ".");
    }
    FillSummary(summary);
    m_start->setEnabled(true);
    m_cancel->setEnabled(false);
    m_exportCsv->setEnabled(measured != 0);
    m_exportPlot->setEnabled(measured != 0);
    m_openSpreadsheet->setEnabled(!m_workbook.isEmpty());
    m_clear->setEnabled(m_plot->Overlays() > 0);
    emit sweepEnded();
}

void SweepWindow::FillSummary(const measure::SweepSummary& summary) {
    std::vector<std::pair<QString, QString>> lines;
    lines.emplace_back(QStringLiteral("Points"), QString::number(summary.pointsUsed));
    if (summary.pointsLeftOut != 0) {
        lines.emplace_back(QStringLiteral("Left out (flagged)"),
                           QString::number(summary.pointsLeftOut));
    }
    if (summary.passBandGainDb) {
        lines.emplace_back(QStringLiteral("Pass band"), Number(*summary.passBandGainDb) + " dB");
    }
    for (const measure::Corner& corner : summary.corners) {
        lines.emplace_back(QStringLiteral("\u22123 dB corner"),
                           Number(corner.frequencyHz, 5) + " Hz");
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
    std::ostringstream text;
    measure::WriteSweepCsv(text, m_plot->Rows());
    const std::string bytes = text.str();
    try {
        // Safely, as the command line saves it: a failed save leaves the old file whole.
        common::SaveFileSafely(
            std::filesystem::path(file.toStdString()),
            std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        return true;
    } catch (const std::exception& e) {
        SetStatus(QStringLiteral("Could not write the CSV: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool SweepWindow::ExportPlot(const QString& file) {
    try {
        m_plot->Export(std::filesystem::path(file.toStdString()));
        return true;
    } catch (const std::exception& e) {
        SetStatus(QStringLiteral("Could not save the plot: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

void SweepWindow::OpenSpreadsheet() {
    if (m_workbook.isEmpty()) {
        return;
    }
    // The file itself, as a file URL: the desktop picks the program; nothing is run by name.
    const QUrl url = QUrl::fromLocalFile(QFileInfo(m_workbook).absoluteFilePath());
    if (!m_openUrl(url)) {
        SetStatus(QStringLiteral("No program opened ") + m_workbook + ".");
    }
}

void SweepWindow::closeEvent(QCloseEvent* event) {
    Cancel();
    QWidget::closeEvent(event);
}

void InstallSweepWindow(Acquire& window) {
    QPushButton* button =
        window.Strip().AddButton(QStringLiteral("Sweep\u2026"), QStringLiteral("cmdOpenSweep"));
    auto* sweep = new SweepWindow(window, &window);
    sweep->KeepSettingsIn(&window.Settings());
    window.Settings().RestoreGeometry(sweep->objectName(), *sweep);
    QObject::connect(button, &QPushButton::clicked, sweep, [sweep] {
        sweep->show();
        sweep->raise();
    });
}

}  // namespace stimresp::frontpanel
