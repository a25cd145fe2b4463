#include "app/report/DistortionReport.h"

#include <cmath>
#include <limits>

#include "common/NumberText.h"

namespace stimresp::app {
namespace {

using nlohmann::ordered_json;

// A harmonic counts as measured once it stands this far above one bin's noise.
constexpr double kAboveNoise = 3.0;

ordered_json Finite(double value) {
    return std::isfinite(value) ? ordered_json(value) : ordered_json(nullptr);
}

std::string Db(double value) {
    return std::isfinite(value) ? common::FixedText(value, 2) + " dB" : "no power";
}

std::string Percent(double ratio) {
    return common::SignificantText(100.0 * ratio, 4) + " %";
}

// Volts with a unit prefix, 4 significant digits: "48.55 uV", "1 V" for 0.99999.
std::string Volts(double volts, const char* unit = "V") {
    struct Prefix {
        double scale;
        const char* name;
    };
    constexpr Prefix kPrefixes[] = {{1.0, ""}, {1e-3, "m"}, {1e-6, "u"}, {1e-9, "n"}};
    // The rounded value decides: 0.99999 V is "1 V", not "1000 mV".
    const double magnitude = std::stod(common::SignificantText(std::abs(volts), 4));
    for (const Prefix& p : kPrefixes) {
        if (magnitude >= p.scale || p.scale == 1e-9) {
            return common::SignificantText(volts / p.scale, 4) + " " + p.name + unit;
        }
    }
    return common::SignificantText(volts, 4) + " " + unit;
}

// Levels below this, relative to the fundamental, are beyond what sums of double-precision
// samples resolve.
constexpr double kResolutionDb = -150.0;

void PrintSignal(std::ostream& out, const char* name, const wave::SignalDistortion& d) {
    out << "  " << name << ": fundamental " << Volts(d.fundamentalVolts) << ", THD "
        << Percent(d.thd) << " (" << Db(d.thdDb) << "), THD+N " << Percent(d.thdPlusNoise) << " ("
        << Db(d.thdPlusNoiseDb) << "), SNR "
        << (d.snrDb == std::numeric_limits<double>::infinity()
                ? std::string("beyond the analysis' resolution (no noise left)")
                : Db(d.snrDb))
        << "\n";
    out << "    noise: " << Volts(d.noiseRmsVolts) << " rms, "
        << Volts(d.noiseDensity, "V/sqrt(Hz)") << ", " << Volts(d.noisePerBinVolts) << " per bin\n";
    out << "    harmonics (dB re the fundamental):";
    if (d.harmonics.empty()) {
        out << " none below half the rate";
    }
    const char* separator = " ";
    for (const wave::HarmonicLevel& h : d.harmonics) {
        out << separator << "H" << h.order << " ";
        separator = ", ";
        if (!std::isfinite(h.relativeDb) || h.relativeDb < kResolutionDb) {
            out << "below resolution";
        } else if (h.volts > kAboveNoise * d.noisePerBinVolts) {
            out << common::FixedText(h.relativeDb, 2);
        } else {
            out << "below noise";
        }
    }
    if (d.harmonicsAboveHalfRate > 0) {
        out << "; " << d.harmonicsAboveHalfRate << " above half the rate, left out";
    }
    out << "\n";
}

ordered_json SignalJson(const wave::SignalDistortion& d) {
    ordered_json object;
    object["fundamental_v"] = d.fundamentalVolts;
    object["thd"] = d.thd;
    object["thd_percent"] = d.thdPercent;
    object["thd_db"] = Finite(d.thdDb);
    object["thd_plus_noise"] = d.thdPlusNoise;
    object["thd_plus_noise_percent"] = d.thdPlusNoisePercent;
    object["thd_plus_noise_db"] = Finite(d.thdPlusNoiseDb);
    object["snr_db"] = Finite(d.snrDb);
    object["noise_rms_v"] = d.noiseRmsVolts;
    object["noise_density_v_per_sqrt_hz"] = d.noiseDensity;
    object["noise_per_bin_v"] = d.noisePerBinVolts;
    ordered_json harmonics = ordered_json::array();
    for (const wave::HarmonicLevel& h : d.harmonics) {
        harmonics.push_back(
            {{"order", h.order}, {"v", h.volts}, {"db_re_fundamental", Finite(h.relativeDb)}});
    }
    object["harmonics"] = harmonics;
    object["harmonics_above_half_rate"] = d.harmonicsAboveHalfRate;
    return object;
}

}  // namespace

void PrintDistortion(std::ostream& out, const wave::DistortionResult& result) {
    out << "distortion:          window " << wave::WindowName(result) << ", band to "
        << common::SignificantText(result.bandwidthHz, 6) << " Hz\n";
    PrintSignal(out, "response", result.response);
    PrintSignal(out, "stimulus", result.stimulus);
}

ordered_json DistortionJson(const wave::DistortionResult& result) {
    ordered_json object;
    object["window"] = wave::WindowName(result);
    object["bandwidth_hz"] = result.bandwidthHz;
    object["analysed_samples"] = result.analysedSamples;
    object["response"] = SignalJson(result.response);
    object["stimulus"] = SignalJson(result.stimulus);
    return object;
}

}  // namespace stimresp::app
