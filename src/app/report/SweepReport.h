#pragma once
// What the sweep verb prints of a sweep: the table of points and the summary as text, the
// one JSON object of --json, and the one line that says why a sweep stopped and what its
// files hold.
//
// Pure functions of their arguments; any thread.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/measure/SweepPlan.h"
#include "app/measure/SweepResults.h"
#include "app/measure/SweepRun.h"

namespace stimresp::app {

// The sweep as it was asked for, for the JSON's "parameters".
struct SweepParameters {
    int64_t device = 0;
    measure::GridRequest grid;
    double amplitude = 0;
    measure::PlanOptions options;
    bool distortion = false;  // --distortion
    double bandwidthHz = 0;   // --bandwidth; 0 for half the rate
};

// Where the sweep's outputs were to go, for the failure's line.
struct SweepTargets {
    std::optional<std::string> csv;
    std::optional<std::string> layout;
    std::optional<std::string> png;
};

// "point 3 of 11 (251.189 Hz) failed: <reason>; the sweep stopped; 2 points before it
// are in f.csv; l.xlsx was left as it was" (without the program's name).
std::string SweepFailureText(const measure::SweepOutcome& outcome, size_t plannedPoints,
                             const SweepTargets& targets);

// The Bode plot's title: what the sweep measured. "Device 0: 10 Hz to 20000 Hz, 31 points"
// (", 2 refined" where there are); of an interrupted sweep, "Device 0: interrupted after 5
// of 31 points, measured 10 Hz to 35.4954 Hz" (the lowest and highest frequency of its rows).
std::string SweepPlotTitle(const SweepParameters& parameters, size_t plannedPoints,
                           const measure::SweepOutcome& outcome);

// The table of points, a blank line, the summary and the files line. Both phases in degrees
// within -180 (exclusive) to 180, a lag negative: the DFT's, and the workbook's crest phase
// (measure::CrestPhaseLagNegative), "failed" where the crest analysis failed.
void PrintSweepText(std::ostream& out, std::span<const measure::SweepRow> rows,
                    const measure::SweepSummary& summary, const std::vector<std::string>& files);

// One object: parameters, points (each with its run's buffers and analysed cycles, the
// unwrapped phase, the group delay, its flags and marks, and which values the workbook's
// log holds), summary, files.
nlohmann::ordered_json SweepJson(const SweepParameters& parameters,
                                 std::span<const measure::SweepRow> rows,
                                 const measure::SweepSummary& summary,
                                 const std::vector<std::string>& files);

}  // namespace stimresp::app
