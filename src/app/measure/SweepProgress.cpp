#include "app/measure/SweepProgress.h"

#include <algorithm>
#include <cmath>

#include "common/NumberText.h"

namespace stimresp::app::measure {
namespace {

std::string Counter(size_t index, size_t count) {
    return "point " + std::to_string(index + 1) + " of " + std::to_string(count);
}

std::string LeftText(std::optional<double> secondsLeft) {
    return secondsLeft ? ", " + DurationText(*secondsLeft) + " left" : std::string();
}

}  // namespace

TimeLeft::TimeLeft(std::span<const double> plannedAcquisitionSeconds) {
    m_cumulative.push_back(0.0);
    for (const double seconds : plannedAcquisitionSeconds) {
        m_cumulative.push_back(m_cumulative.back() + seconds + kPointOverheadSeconds);
    }
}

std::optional<double> TimeLeft::After(size_t done, double elapsedSeconds) const {
    const size_t count = m_cumulative.size() - 1;
    if (done == 0 || done > count || m_cumulative[done] <= 0.0) {
        return std::nullopt;
    }
    const double perWeight = elapsedSeconds / m_cumulative[done];
    return std::max(0.0, perWeight * (m_cumulative[count] - m_cumulative[done]));
}

std::string DurationText(double seconds) {
    const auto whole = static_cast<long long>(std::llround(std::max(0.0, seconds)));
    if (whole < 60) {
        return std::to_string(whole) + " s";
    }
    if (whole < 3600) {
        return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
    }
    return std::to_string(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
}

std::string ProgressBar(size_t index, size_t count, double frequencyHz,
                        std::optional<double> secondsLeft, int width) {
    const size_t cells = static_cast<size_t>(std::max(width, 1));
    const size_t filled = count == 0 ? cells : std::min(cells, cells * index / count);
    std::string bar = "[" + std::string(filled, '#') + std::string(cells - filled, '-') + "] ";
    if (index >= count) {
        return bar + "all " + std::to_string(count) + " points" + LeftText(secondsLeft);
    }
    return bar + Counter(index, count) + ", " + common::SignificantText(frequencyHz, 6) + " Hz" +
           LeftText(secondsLeft);
}

namespace {

std::string Readout(const SweepRow& row) {
    std::string text = common::SignificantText(row.frequencyHz, 6) + " Hz, " +
                       common::FixedText(row.gainDb, 2) + " dB, " +
                       common::FixedText(row.dftPhaseDegrees, 2) + " deg";
    std::vector<std::string_view> names = wave::FlagNames(row.flags);
    if (row.heldOutput) {
        names.push_back("held-output");
    }
    std::string flags;
    for (const std::string_view name : names) {
        flags += (flags.empty() ? "" : ", ") + std::string(name);
    }
    return flags.empty() ? text : text + " (" + flags + ")";
}

}  // namespace

std::string RefiningBar(size_t count, double frequencyHz, int width) {
    const size_t cells = static_cast<size_t>(std::max(width, 1));
    return "[" + std::string(cells, '#') + "] all " + std::to_string(count) +
           " points, refining: " + common::SignificantText(frequencyHz, 6) + " Hz";
}

std::string RefinedLine(size_t number, const SweepRow& row) {
    return "refined point " + std::to_string(number) + ": " + Readout(row);
}

std::string ProgressLine(size_t index, size_t count, const SweepRow& row,
                         std::optional<double> secondsLeft) {
    return Counter(index, count) + ": " + Readout(row) + LeftText(secondsLeft);
}

}  // namespace stimresp::app::measure
