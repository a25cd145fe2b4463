#pragma once
// Distortion and noise of one measurement: the harmonics of the response (and of the
// stimulus, so a user sees what the board itself adds), THD, THD+N, SNR and the noise
// floor, over the same samples as the gain and phase (ResponseAnalysis.h: the whole cycles
// after the settling part, record by record).
//
// The analysed span holds whole cycles, so every harmonic falls on a transform bin of its
// own and no window is applied (a rectangular window is exact there); the result says so.
// Definitions, with A1 the fundamental's amplitude and Ah the h-th harmonic's:
//   harmonics 2 to 10   Ah in volts (amplitude) and 20 log10(Ah / A1) dB; harmonics at or
//                       above half the rate are left out and counted in harmonicsAboveHalfRate
//   THD                 sqrt(sum of Ah^2) / A1 over the harmonics below half the rate
//   THD+N               sqrt(everything but the mean and the fundamental, up to half the
//                       rate or to the bandwidth given) / the fundamental's rms
//   SNR                 the fundamental's power over the noise power: everything but the
//                       mean, the fundamental and the harmonics, up to the band's edge (the
//                       noise of the bins the fundamental and harmonics take is counted at
//                       the level of the others)
//   noise floor         sigma^2, the noise power per transform bin as a mean square per
//                       sample: as a density sigma / sqrt(fs / 2) in V/sqrt(Hz), and as the
//                       amplitude one bin shows, 2 sigma / sqrt(analysed samples) (the
//                       figure the low-signal flag compares the response with)
// Decibels of a ratio of 0 are -infinity; callers print them as "below the noise" or so.
//
// Pure computation, no state; any thread.

#include <cstdint>
#include <span>
#include <vector>

#include "wave/ResponseAnalysis.h"

namespace stimresp::wave {

inline constexpr int kHighestAnalysedHarmonic = 10;

struct HarmonicLevel {
    int order = 0;          // 2 to 10
    double volts = 0;       // amplitude
    double relativeDb = 0;  // 20 log10(volts / fundamental's amplitude)
};

struct SignalDistortion {
    double fundamentalVolts = 0;           // amplitude A1
    std::vector<HarmonicLevel> harmonics;  // those below half the rate, ascending order
    int harmonicsAboveHalfRate = 0;        // of orders 2 to 10
    double thd = 0;                        // ratio
    double thdPercent = 0;
    double thdDb = 0;
    double thdPlusNoise = 0;  // ratio
    double thdPlusNoisePercent = 0;
    double thdPlusNoiseDb = 0;
    double snrDb = 0;
    double noiseRmsVolts = 0;     // the noise in the band
    double noiseDensity = 0;      // V/sqrt(Hz)
    double noisePerBinVolts = 0;  // amplitude of one bin
};

struct DistortionResult {
    SignalDistortion response;
    SignalDistortion stimulus;
    double bandwidthHz = 0;  // the band's upper edge: half the rate or as asked
    bool windowed = false;   // never, while the span holds whole cycles
    int64_t analysedSamples = 0;
};

// Analyses one run as AnalyseResponse does (same setup, same arrays, same refusals).
// bandwidthHz limits THD+N and the noise to the band up to it; 0 (or anything at or above
// half the rate) means up to half the rate.
DistortionResult AnalyseDistortion(const ResponseSetup& setup, std::span<const float> stimulus,
                                   std::span<const float> response, double bandwidthHz = 0);

// "rectangular (whole cycles)" or the window's name.
const char* WindowName(const DistortionResult& result);

}  // namespace stimresp::wave
