#include "app/measure/BodePlot.h"

#include <QApplication>
#include <QBuffer>
#include <QGraphicsScene>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QLogValueAxis>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "common/SafeSave.h"

namespace stimresp::app::measure {
namespace {

// A QApplication for the duration of a call when the program has none.
class ApplicationScope {
public:
    ApplicationScope() {
        if (QCoreApplication::instance() != nullptr) {
            if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
                throw std::logic_error("The Bode plot needs a QApplication, not a core one.");
            }
            return;
        }
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        // Started for a drawing only, the application's note that the user's runtime
        // folder is not set (as for root without a session) says nothing to the user of the
        // command line; anything else Qt says passes on.
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context,
                                             const QString& message) {
            if (message.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR"))) {
                return;
            }
            if (previous != nullptr) {
                previous(type, context, message);
            } else {
                std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
            }
        });
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
        qInstallMessageHandler(previous);
    }

private:
    int m_argc = 1;
    char m_name[9] = "stimresp";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_application;
};

// Whole multiples of `step` that hold lowest to highest with a little room at both ends,
// at least one step apart.
std::pair<double, double> Rounded(double lowest, double highest, double step) {
    const double room = 0.02 * std::max(highest - lowest, step);
    return {std::floor((lowest - room) / step) * step, std::ceil((highest + room) / step) * step};
}

// One chart: the line through all points, the good ones as dots, the flagged as squares.
std::unique_ptr<QChart> MakeChart(std::span<const BodePoint> points, double BodePoint::*value,
                                  const QString& title, const QString& unitLabel, double tickStep,
                                  double frequencyLow, double frequencyHigh) {
    auto chart = std::make_unique<QChart>();
    chart->setTitle(title);
    chart->setBackgroundRoundness(0);
    auto* line = new QLineSeries;
    auto* good = new QScatterSeries;
    auto* flagged = new QScatterSeries;
    auto* refined = new QScatterSeries;
    line->setName("response");
    line->setPen(QPen(QColor(40, 90, 170), 1.5));
    good->setName("measured");
    good->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    good->setMarkerSize(7.0);
    good->setColor(QColor(40, 90, 170));
    good->setBorderColor(QColor(40, 90, 170));
    flagged->setName("flagged");
    flagged->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    flagged->setMarkerSize(11.0);
    flagged->setColor(QColor(220, 30, 30));
    flagged->setBorderColor(QColor(120, 0, 0));
    refined->setName("refined");
    refined->setMarkerShape(QScatterSeries::MarkerShapeTriangle);
    refined->setMarkerSize(10.0);
    refined->setColor(QColor(240, 150, 20));
    refined->setBorderColor(QColor(140, 80, 0));
    double lowest = points.front().*value;
    double highest = lowest;
    for (const BodePoint& p : points) {
        line->append(p.frequencyHz, p.*value);
        (p.flagged ? flagged : p.refined ? refined : good)->append(p.frequencyHz, p.*value);
        lowest = std::min(lowest, p.*value);
        highest = std::max(highest, p.*value);
    }
    chart->addSeries(line);
    chart->addSeries(good);
    chart->addSeries(flagged);
    chart->addSeries(refined);
    for (QScatterSeries* series : {flagged, refined}) {
        if (series->count() == 0) {
            chart->legend()->markers(series).front()->setVisible(false);
        }
    }
    chart->legend()->markers(line).front()->setVisible(false);
    chart->legend()->setAlignment(Qt::AlignRight);

    auto* x = new QLogValueAxis;
    x->setBase(10.0);
    x->setLabelFormat("%g");
    x->setTitleText("frequency (Hz)");
    x->setMinorTickCount(8);
    x->setRange(frequencyLow, frequencyHigh);
    auto* y = new QValueAxis;
    while ((highest - lowest) / tickStep > 12.0) {
        tickStep *= 2.0;
    }
    const auto [low, high] = Rounded(lowest, highest, tickStep);
    y->setRange(low, high);
    y->setTickType(QValueAxis::TicksDynamic);
    y->setTickAnchor(0.0);
    y->setTickInterval(tickStep);
    y->setLabelFormat("%g");
    y->setTitleText(unitLabel);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (QAbstractSeries* series : chart->series()) {
        series->attachAxis(x);
        series->attachAxis(y);
    }
    return chart;
}

}  // namespace

std::optional<PlotFormat> PlotFormatOf(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".png") {
        return PlotFormat::Png;
    }
    if (extension == ".svg") {
        return PlotFormat::Svg;
    }
    if (extension == ".pdf") {
        return PlotFormat::Pdf;
    }
    return std::nullopt;
}

std::vector<uint8_t> BodePlotBytes(std::span<const BodePoint> given, PlotFormat format,
                                   const BodePlotOptions& options) {
    // The line runs through every point in ascending frequency, the refined ones among the
    // grid's, whatever order they come in.
    std::vector<BodePoint> points(given.begin(), given.end());
    std::stable_sort(points.begin(), points.end(), [](const BodePoint& a, const BodePoint& b) {
        return a.frequencyHz < b.frequencyHz;
    });
    if (points.empty()) {
        throw std::invalid_argument("The Bode plot needs at least one point.");
    }
    if (options.width < 400 || options.height < 300) {
        throw std::invalid_argument("The Bode plot needs at least 400 by 300 pixels.");
    }
    double lowest = points.front().frequencyHz;
    double highest = lowest;
    for (const BodePoint& p : points) {
        if (!(std::isfinite(p.frequencyHz) && p.frequencyHz > 0.0)) {
            throw std::invalid_argument("The Bode plot needs positive frequencies.");
        }
        lowest = std::min(lowest, p.frequencyHz);
        highest = std::max(highest, p.frequencyHz);
    }
    // The points' own span, 2 % of it wider on either side (a decade around one point).
    double low = lowest / 3.0;
    double high = highest * 3.0;
    if (highest > lowest) {
        const double margin = std::pow(highest / lowest, 0.02);
        low = lowest / margin;
        high = highest * margin;
    }

    ApplicationScope application;
    const QString title =
        options.title.empty() ? QString("Bode plot") : QString::fromStdString(options.title);
    std::unique_ptr<QChart> gain =
        MakeChart(points, &BodePoint::gainDb, title + ": gain", "gain (dB)", 10.0, low, high);
    std::unique_ptr<QChart> phase = MakeChart(points, &BodePoint::phaseDegrees, title + ": phase",
                                              "phase (degrees)", 45.0, low, high);
    std::vector<QChart*> charts = {gain.get(), phase.get()};
    // A sweep with distortion: its THD below, over the points that have one.
    std::vector<BodePoint> thd;
    for (const BodePoint& p : points) {
        if (p.thdDb) {
            thd.push_back(p);
            thd.back().gainDb = *p.thdDb;
        }
    }
    std::unique_ptr<QChart> distortion;
    if (!thd.empty()) {
        distortion =
            MakeChart(thd, &BodePoint::gainDb, title + ": THD", "THD (dB)", 10.0, low, high);
        charts.push_back(distortion.get());
    }
    const int share = options.height / static_cast<int>(charts.size());
    for (size_t i = 0; i < charts.size(); ++i) {
        charts[i]->setGeometry(0, static_cast<int>(i) * share, options.width, share);
    }
    // The charts lay themselves out through posted events.
    QCoreApplication::processEvents();
    // Each chart lays its plot area out around its own labels; the others get wider margins
    // to the widest labels, so that the frequency axes line up.
    double left = 0.0;
    double right = options.width;
    for (const QChart* chart : charts) {
        left = std::max(left, chart->plotArea().left());
        right = std::min(right, chart->plotArea().right());
    }
    for (QChart* chart : charts) {
        QMargins margins = chart->margins();
        margins.setLeft(margins.left() +
                        static_cast<int>(std::lround(left - chart->plotArea().left())));
        margins.setRight(margins.right() +
                         static_cast<int>(std::lround(chart->plotArea().right() - right)));
        chart->setMargins(margins);
    }
    QCoreApplication::processEvents();

    QGraphicsScene scene(0, 0, options.width, options.height);
    scene.setBackgroundBrush(Qt::white);
    for (QChart* chart : charts) {
        scene.addItem(chart);
    }
    const QRectF whole(0, 0, options.width, options.height);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bool encoded = true;
    switch (format) {
        case PlotFormat::Png: {
            QImage image(options.width, options.height, QImage::Format_ARGB32);
            image.fill(Qt::white);
            {
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                scene.render(&painter);
            }
            encoded = image.save(&buffer, "PNG");
            break;
        }
        case PlotFormat::Svg: {
            QSvgGenerator svg;
            svg.setOutputDevice(&buffer);
            svg.setSize(QSize(options.width, options.height));
            svg.setViewBox(whole);
            svg.setTitle(title);
            QPainter painter;
            encoded = painter.begin(&svg);
            if (encoded) {
                painter.setRenderHint(QPainter::Antialiasing);
                scene.render(&painter, whole, whole);
                encoded = painter.end();
            }
            break;
        }
        case PlotFormat::Pdf: {
            QPdfWriter pdf(&buffer);
            pdf.setTitle(title);
            pdf.setCreator("stimresp");
            pdf.setResolution(96);
            pdf.setPageSize(QPageSize(QSizeF(options.width, options.height), QPageSize::Point));
            pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
            QPainter painter;
            encoded = painter.begin(&pdf);
            if (encoded) {
                painter.setRenderHint(QPainter::Antialiasing);
                scene.render(&painter, QRectF(0, 0, pdf.width(), pdf.height()), whole);
                encoded = painter.end();
            }
            break;
        }
    }
    // The scene does not own the charts.
    for (QChart* chart : charts) {
        scene.removeItem(chart);
    }
    if (!encoded) {
        throw std::runtime_error("The Bode plot could not be encoded.");
    }
    return {reinterpret_cast<const uint8_t*>(bytes.constData()),
            reinterpret_cast<const uint8_t*>(bytes.constData()) + bytes.size()};
}

std::vector<uint8_t> BodePlotPng(std::span<const BodePoint> points,
                                 const BodePlotOptions& options) {
    return BodePlotBytes(points, PlotFormat::Png, options);
}

void RenderBodePlot(std::span<const BodePoint> points, const std::filesystem::path& path,
                    const BodePlotOptions& options) {
    const std::optional<PlotFormat> format = PlotFormatOf(path);
    if (!format) {
        throw std::invalid_argument(PlotFormatProblem(path));
    }
    common::SaveFileSafely(path, BodePlotBytes(points, *format, options));
}

std::string PlotFormatProblem(const std::filesystem::path& path) {
    return path.string() +
           ": the Bode plot is written as PNG, SVG or PDF, chosen by the "
           "extension (.png, .svg, .pdf), and \"" +
           path.extension().string() + "\" is none of them";
}

}  // namespace stimresp::app::measure
