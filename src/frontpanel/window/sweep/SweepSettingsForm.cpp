#include "frontpanel/window/sweep/SweepSettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>

#include <cmath>

#include "app/measure/OptionValues.h"
#include "frontpanel/window/WindowSettings.h"

namespace stimresp::frontpanel {
namespace {

namespace measure = app::measure;

QLineEdit* Box(const char* text, const char* tip, QWidget* parent) {
    auto* box = new QLineEdit(QString::fromUtf8(text), parent);
    box->setMaximumWidth(90);
    box->setToolTip(QString::fromUtf8(tip));
    return box;
}

std::string Text(const QLineEdit* box) {
    return box->text().trimmed().toStdString();
}

QString Key(const char* name) {
    return QStringLiteral("sweep/") + QLatin1String(name);
}

}  // namespace

SweepSettingsForm::SweepSettingsForm(QWidget* parent) : QWidget(parent) {
    m_from = Box("10", "The lowest frequency of the sweep, in hertz", this);
    m_to = Box("20000", "The highest frequency of the sweep, in hertz", this);
    m_points = Box("10", "How many frequencies: at least this many a decade, or in all", this);
    m_spacing = new QComboBox(this);
    m_spacing->addItems({QStringLiteral("a decade"), QStringLiteral("in all")});
    m_amplitude = Box("1", "Typed into the panel's amplitude box before the first point", this);
    m_settle = Box("64", "Cycles dropped at the start of every run before the analysis", this);
    m_average = Box("1", "Buffers averaged (as complex numbers) after the settling part", this);
    m_distortion = new QCheckBox(QStringLiteral("THD, THD+N and SNR of every point"), this);
    m_refine = new QCheckBox(QStringLiteral("Extra points at the peak and the corners"), this);
    m_refine->setChecked(true);
    m_log = new QCheckBox(QStringLiteral("Log into the panel's layout workbook"), this);
    m_resetLog = new QCheckBox(QStringLiteral("Reset the log first"), this);
    m_resetLog->setEnabled(false);
    connect(m_log, &QCheckBox::toggled, m_resetLog, &QCheckBox::setEnabled);

    auto* points = new QHBoxLayout;
    points->setContentsMargins(0, 0, 0, 0);
    points->addWidget(m_points);
    points->addWidget(m_spacing);
    auto* layout = new QFormLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addRow(QStringLiteral("From (Hz)"), m_from);
    layout->addRow(QStringLiteral("To (Hz)"), m_to);
    layout->addRow(QStringLiteral("Points"), points);
    layout->addRow(QStringLiteral("Amplitude (V)"), m_amplitude);
    layout->addRow(QStringLiteral("Settle (cycles)"), m_settle);
    layout->addRow(QStringLiteral("Average (buffers)"), m_average);
    layout->addRow(QStringLiteral("Distortion"), m_distortion);
    layout->addRow(QStringLiteral("Refine"), m_refine);
    layout->addRow(QStringLiteral("Layout"), m_log);
    layout->addRow(QString(), m_resetLog);
}

std::optional<SweepRequest> SweepSettingsForm::Request(QString& problem) const {
    SweepRequest request;
    std::string message;
    request.grid.fromHz = measure::NumberValue(Text(m_from)).value_or(NAN);
    request.grid.toHz = measure::NumberValue(Text(m_to)).value_or(NAN);
    request.grid.spacing = m_spacing->currentIndex() == 1 ? measure::GridSpacing::Points
                                                          : measure::GridSpacing::PerDecade;
    const auto count = measure::WholeCount("Points", Text(m_points), message);
    const auto average =
        count ? measure::WholeCount("Average", Text(m_average), message) : std::optional<int32_t>();
    if (!count || !average) {
        problem = QString::fromStdString(message);
        return std::nullopt;
    }
    request.grid.count = *count;
    request.options.averageBuffers = *average;
    request.options.settleCycles = measure::NumberValue(Text(m_settle)).value_or(NAN);
    request.amplitudeText = Text(m_amplitude);
    request.distortion = m_distortion->isChecked();
    request.refine = m_refine->isChecked();
    request.logIntoLayout = m_log->isChecked();
    request.resetLog = m_log->isChecked() && m_resetLog->isChecked();
    return request;
}

void SweepSettingsForm::KeepIn(WindowSettings* settings) {
    m_settings = settings;
    if (m_settings == nullptr) {
        return;
    }
    for (auto [box, key] : {std::pair{m_from, "from"}, std::pair{m_to, "to"},
                            std::pair{m_points, "points"}, std::pair{m_amplitude, "amplitude"},
                            std::pair{m_settle, "settle"}, std::pair{m_average, "average"}}) {
        const QVariant otherwise = box == m_points
                                       ? m_settings->Value(Key("perDecade"), box->text())
                                       : QVariant(box->text());
        box->setText(m_settings->Value(Key(key), otherwise).toString());
    }
    m_spacing->setCurrentIndex(
        m_settings->Value(Key("spacing"), m_spacing->currentIndex()).toInt() == 1 ? 1 : 0);
    for (auto [box, key] : {std::pair{m_distortion, "distortion"}, std::pair{m_refine, "refine"},
                            std::pair{m_log, "log"}, std::pair{m_resetLog, "resetLog"}}) {
        box->setChecked(m_settings->Value(Key(key), box->isChecked()).toBool());
    }
}

void SweepSettingsForm::Keep() const {
    if (m_settings == nullptr) {
        return;
    }
    for (auto [box, key] : {std::pair{m_from, "from"}, std::pair{m_to, "to"},
                            std::pair{m_points, "points"}, std::pair{m_amplitude, "amplitude"},
                            std::pair{m_settle, "settle"}, std::pair{m_average, "average"}}) {
        m_settings->SetValue(Key(key), box->text());
    }
    m_settings->SetValue(Key("spacing"), m_spacing->currentIndex());
    for (auto [box, key] : {std::pair{m_distortion, "distortion"}, std::pair{m_refine, "refine"},
                            std::pair{m_log, "log"}, std::pair{m_resetLog, "resetLog"}}) {
        m_settings->SetValue(Key(key), box->isChecked());
    }
}

}  // namespace stimresp::frontpanel
