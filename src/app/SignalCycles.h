#pragma once
// Checks of a stimulus/response file pair against the settings the user gives for it
// (update, analyse): the files do not say how many samples or cycles they were measured
// with, so the option is compared with the files, and a crest phase that the two signals'
// crest counts put in doubt is named, with the transform's phase beside it.
//
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "wave/WaveAnalysis.h"

namespace stimresp::app {

// "--samples 1000 does not match the files: they hold 2000 values", or nothing.
std::optional<std::string> SampleCountProblem(const std::optional<std::string>& samples,
                                              size_t values);

// The cycles a stimulus shows: its downward crossings of its mean, one in every period of
// a sine that starts at its rising zero as the panel's does (C whole cycles show C, a
// fractional count its whole part or one more). 0 for a constant signal.
int64_t CyclesShown(std::span<const float> stimulus);

// "the stimulus shows 20 cycles; pass --cycles 20" when the cycles in force are a whole
// cycle or more away from what the stimulus shows; nothing when they agree, and for cycles
// at or above half the samples (aliasing: the samples show the alias).
std::optional<std::string> CyclesProblem(std::span<const float> stimulus, double cycles);

// "6 response crests for 16 stimulus crests: flat tops; the crest phase is not reliable;
// the DFT phase is -26.55 degrees (a lag is negative)" when the crest counts differ;
// nothing when they agree.
std::optional<std::string> CrestCountWarning(const wave::PhaseAnalysis& analysis,
                                             std::span<const float> stimulus,
                                             std::span<const float> response, double cycles);

}  // namespace stimresp::app
