#pragma once
// The results of a stepped sweep: one row per measured frequency, the phase unwrapped and
// the group delay derived from them, the CSV file, and the summary (corners, bandwidth,
// peak, pass-band gain).
//
// Rows are in the order measured, which is ascending frequency. Pure computation; any thread.

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/measure/SweepPlan.h"
#include "wave/Distortion.h"
#include "wave/ResponseAnalysis.h"

namespace stimresp::app::measure {

// One measured frequency: a line of the CSV.
struct SweepRow {
    float frequencyHz = 0;         // the panel's actual frequency
    int32_t samples = 0;           // N
    double samplingFrequency = 0;  // the rate box
    float cycles = 0;
    double boardRate = 0;       // samples per second the board runs at
    double boardFrequency = 0;  // what the board plays: boardRate * cycles / samples
    int32_t buffers = 0;        // of the run
    double analysedCycles = 0;
    double gain = 0;  // the transform's, response over stimulus
    double gainDb = 0;
    // The workbook's crest phase (the phase cell of its analysis sheet); empty for "#ERR".
    // It counts a response behind the stimulus as positive, and takes one sample period off
    // for the output latency it assumes.
    std::optional<double> crestPhaseDegrees;
    // The transform's: the argument of response over stimulus, -180 to 180, so a response
    // behind the stimulus is negative; the board's output latency taken out.
    double dftPhaseDegrees = 0;
    double responseAmplitude = 0;  // volts at the stimulus frequency
    double noiseFloor = 0;         // volts, the transform's (ResponseResult)
    wave::ResponseFlags flags;
    bool heldOutput = false;         // PlannedPoint::HeldOutput
    bool refined = false;            // measured to refine a readout, not on the grid
    bool sweepValuesLogged = false;  // the workbook's log holds the DFT's gain and phase
    // The response's distortion over the transform's samples, in a sweep with distortion.
    std::optional<wave::SignalDistortion> distortion;

    // The gain's and the phase's uncertainty from the transform's noise floor: the noise
    // amplitude over the response's, as a gain in dB and as an angle in radians (infinite
    // without a response).
    double GainNoiseDb() const;
    double PhaseNoiseRadians() const;
};

SweepRow MakeSweepRow(const PlannedPoint& point, const wave::ResponseResult& result,
                      std::optional<double> crestPhaseDegrees);

// The names of the row's flags: the transform's (wave::FlagNames), then "held-output", then
// the mark "refined"; joined by `separator` in RowFlagText, empty when there is none.
std::vector<std::string_view> RowFlagNames(const SweepRow& row);
std::string RowFlagText(const SweepRow& row, std::string_view separator = ";");

// Puts the row among the others by ascending frequency (after rows of the same frequency).
void InsertByFrequency(std::vector<SweepRow>& rows, SweepRow row);

// An angle in degrees brought within -180 (exclusive) to 180, the range of the readouts.
double WrappedDegrees(double degrees);

// The workbook's crest phase in the transform's sign (a lag negative), within -180
// (exclusive) to 180, for the readouts; empty where the crest analysis failed: no crest
// phase ("#ERR"), or one beyond -180 to 180, which its formula gives when it pairs crests of
// different cycles (4320.72 at 10 Hz, twelve turns off, where the response's flat tops hold
// fewer crests than the stimulus). The log's own value (a lag positive) is the row's
// crestPhaseDegrees as the workbook gives it.
std::optional<double> CrestPhaseLagNegative(const SweepRow& row);

// How far the crest phase is from the transform's, both counting a lag as positive: the
// crest phase less the negated transform phase, brought within -180 (exclusive) to 180
// degrees. Empty without a crest phase. With the transform's phase as the reference, this
// is the error of the workbook's crest analysis at the point.
std::optional<double> CrestPhaseError(const SweepRow& row);

// Starts at the first phase; every next one is moved by the multiple of 360 degrees that
// brings it nearest the one before (within 180 degrees). So the result follows the true
// phase as long as it turns by less than 180 degrees from one point to the next.
std::vector<double> UnwrapPhase(std::span<const double> degrees);

// Group delay -d(phi)/d(omega) in seconds at each frequency (ascending), phi the unwrapped
// phase in radians and omega = 2 pi f, from the phase slope of neighbouring points. The
// derivative is taken against u = ln(omega): d(phi)/d(omega) = (d(phi)/du) / omega. A
// point's neighbours are the nearest points on either side at least kDelayMinimumSpacing
// apart (in u) from it and from each other. The delay is the derivative of the cubic
// through the point and three neighbours (the nearer side's two and the other side's one;
// at an end, the three on one side), and it is reported only where it can be trusted to
// 5 %: where it agrees with the derivative of the parabola through the point and two of
// them within kDelayAgreement (else the phase curves too much between the points), and
// where twice its noise (from phaseNoiseRadians, one a point; none given: no noise) is
// within kDelayAgreement / 2 of it (else the points are too close in phase). Empty entries
// otherwise, and with fewer than four points.
inline constexpr double kDelayMinimumSpacing = 0.002;
inline constexpr double kDelayAgreement = 0.025;
std::vector<std::optional<double>> GroupDelay(std::span<const double> frequencyHz,
                                              std::span<const double> unwrappedDegrees,
                                              std::span<const double> phaseNoiseRadians = {});

// The rows' group delays from their DFT phases and noise.
std::vector<std::optional<double>> GroupDelayOf(std::span<const SweepRow> rows);

// The half-power level below the pass band: 10 log10(2) dB.
inline constexpr double kCornerDropDb = 3.0102999566398121;
// An end of the sweep is the pass band when its gain changes by at most this much per
// decade between its last two points.
inline constexpr double kFlatSlopeDbPerDecade = 1.0;

enum class PassBandAt {
    LowEnd,   // a low-pass (or flat) response: the gain at the lowest frequency
    HighEnd,  // a high-pass response: the gain at the highest frequency
    Peak,     // neither end is flat (a band-pass): the peak gain
};

// A peak is read only where the highest gain lies inside the sweep and stands above its
// neighbours: on both sides of it the gain falls somewhere by more than kPeakNoiseFactor
// times its noise (GainNoiseDb, at least kGainResolutionDb) below it. A flat response
// whose highest point is only the noise's, or one that is highest at an end, has none.
inline constexpr double kPeakNoiseFactor = 3.0;
inline constexpr double kGainResolutionDb = 0.005;

struct Corner {
    double frequencyHz = 0;
    bool falling = false;  // the gain falls through the level as the frequency rises
    // The two measured points it lies between.
    double belowHz = 0;
    double aboveHz = 0;
};

// The peak as read from the highest point and its two neighbours.
struct PeakReading {
    double frequencyHz = 0;  // the vertex of the parabola through the three
    double gainDb = 0;
    double pointHz = 0;  // the highest point
    double pointGainDb = 0;
    double belowHz = 0;  // its neighbours
    double aboveHz = 0;
    // The parabola's curvature: how fast the gain falls away from the vertex, in dB per
    // (natural log of frequency) squared, positive.
    double curvature = 0;
};

// The summary is taken over the rows whose flags leave the transform's gain trustworthy
// (all the transform's flags but few-samples-per-cycle spoil it; held-output does not,
// it is named); the others are left out.
//
// Pass-band gain: the gain at the flatter end of the sweep (the lowest or the highest
// frequency), where that end's gain changes by at most kFlatSlopeDbPerDecade between its
// last two points (so a first-order corner must lie at least about five times beyond it);
// when neither end is that flat, the peak gain. The corners are every frequency at which
// the gain crosses the pass-band gain less kCornerDropDb (3.01 dB), interpolated linearly
// in dB against log frequency between the two points on either side (the refinement of the
// sweep measures points there until one lies within 0.05 % of it). The band is the
// stretch around the pass band's point between the nearest corner below it and the nearest
// above it; its bandwidth is upper - lower, or the upper corner alone for a low-pass (the
// band then reaches down to DC), and is empty when the band runs past an end of the sweep.
// The peak (see kPeakNoiseFactor) is the vertex of the parabola through the highest point
// and its neighbours in dB against log frequency.
struct SweepSummary {
    size_t pointsUsed = 0;
    size_t pointsLeftOut = 0;
    size_t heldOutputPoints = 0;
    size_t refinedPoints = 0;
    size_t sweepValuesLogged = 0;
    std::optional<double> passBandGainDb;
    PassBandAt passBandAt = PassBandAt::LowEnd;
    double cornerLevelDb = 0;
    std::vector<Corner> corners;  // ascending
    std::optional<double> lowerCornerHz;
    std::optional<double> upperCornerHz;
    std::optional<double> bandwidthHz;
    std::optional<PeakReading> peak;
    std::optional<double> peakGainDb;       // peak->gainDb
    std::optional<double> peakFrequencyHz;  // peak->frequencyHz
};

// Needs two usable rows for the pass band and the corners, three for the peak.
SweepSummary Summarise(std::span<const SweepRow> rows);

// One point of the Bode plot.
struct BodePoint {
    double frequencyHz = 0;
    double gainDb = 0;
    double phaseDegrees = 0;      // unwrapped
    bool flagged = false;         // a flag that spoils the transform's gain and phase
    bool refined = false;         // measured to refine a readout
    std::optional<double> thdDb;  // in a sweep with distortion
};

// The rows as the Bode plot shows them, in ascending frequency whatever the rows' order (the
// refined points among the grid's): the transform's gain, and its phase unwrapped in that
// order.
std::vector<BodePoint> BodePointsOf(std::span<const SweepRow> rows);

// The summary as lines of text for the terminal, each ending in '\n'.
std::string SummaryText(const SweepSummary& summary);

// The CSV's heading line. The two phases keep their own signs (see SweepRow), and their
// names say which: a lag is a positive crest phase and a negative transform phase.
inline constexpr std::string_view kSweepCsvHeading =
    "frequency_hz,samples,rate_hz,cycles,gain,gain_db,crest_phase_deg_lag_positive,"
    "dft_phase_deg_lag_negative,crest_error_deg,dft_unwrapped_phase_deg,group_delay_s,flags";

// The CSV: the heading line, then one line per row, '\n' at the end of each. Numbers in
// the shortest text that reads back as the same value ("." decimal point); an empty field
// where there is no value (a crest phase of "#ERR" and its error, a group delay that cannot
// be given); RowFlagText joined by ';'. crest_error_deg is CrestPhaseError; the unwrapped
// phase and the group delay (GroupDelayOf) are the transform's.
// When a row holds its distortion, every line gets kSweepDistortionCsvHeading's columns
// after the flags (empty for a row without). The last column is always
// kSweepCrestCsvHeading: CrestPhaseLagNegative, empty where the crest analysis failed
// (crest_phase_deg_lag_positive keeps the workbook's value as it is).
void WriteSweepCsv(std::ostream& out, std::span<const SweepRow> rows);

inline constexpr std::string_view kSweepDistortionCsvHeading =
    "thd_percent,thd_db,thd_plus_noise_percent,thd_plus_noise_db,snr_db";
inline constexpr std::string_view kSweepCrestCsvHeading = "crest_phase_deg_lag_negative";

}  // namespace stimresp::app::measure
