#pragma once
// The exact responses of the simulated board's test circuits, the reference of the accuracy
// tests: the analog transfer function H(j 2 pi f), and the response as the board samples it.
//
// The board plays each output sample as a zero-order hold for one period T = 1 / fs and
// converts the input in the middle of the held step. A sampled sine at f then reaches the
// input as
//     G(f) = sum over k of H(j 2 pi (f + k fs)) * sinc(f / fs + k),  sinc(x) = sin(pi x) / (pi x):
// the hold's images at f + k fs, each weighted by the hold's sinc and passed by the circuit;
// its e^(-j pi f T) half-sample delay is cancelled by the conversion half a period later.
// G tends to H when the samples per cycle are many; near fs / 2 it is far from H (the RC at
// 4 kHz sampled at 20 kHz: G is -13.56 dB / -74.64 degrees, H -12.30 dB / -75.96 degrees,
// the droop |sinc| alone -12.88 dB). Any latency of the board's input is not part of G.
//
// The terms fall as 1 / k^2 with alternating sign (1 / k for the wire and the high-pass,
// whose H tends to 1, paired here as k and -k): the sum runs over -K to K and the partial
// sums to K and K + 1 are averaged, which leaves an error below 1e-9 at K = 4000.

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <optional>

namespace stimresp::test {

enum class Circuit {
    RcLowPass,        // device 0: first-order low-pass, corner 1 kHz
    Wire,             // device 1
    ResonantLowPass,  // device 2: second-order low-pass, 2 kHz, Q = 5
    HighPass,         // device 3: first-order high-pass, corner 100 Hz
};

inline constexpr double kRcCornerHz = 1000.0;
inline constexpr double kResonantHz = 2000.0;
inline constexpr double kResonantQ = 5.0;
inline constexpr double kHighPassCornerHz = 100.0;
inline constexpr int kDefaultImages = 4000;

inline std::optional<Circuit> CircuitOfDevice(int device) {
    switch (device) {
        case 0:
            return Circuit::RcLowPass;
        case 1:
            return Circuit::Wire;
        case 2:
            return Circuit::ResonantLowPass;
        case 3:
            return Circuit::HighPass;
        default:
            return std::nullopt;
    }
}

// H(j 2 pi f); f may be negative (H(-f) is the conjugate of H(f)).
inline std::complex<double> AnalogResponse(Circuit circuit, double frequencyHz) {
    const std::complex<double> j(0.0, 1.0);
    switch (circuit) {
        case Circuit::RcLowPass:
            return 1.0 / (1.0 + j * (frequencyHz / kRcCornerHz));
        case Circuit::Wire:
            return 1.0;
        case Circuit::ResonantLowPass: {
            const double x = frequencyHz / kResonantHz;
            return 1.0 / (1.0 - x * x + j * (x / kResonantQ));
        }
        case Circuit::HighPass: {
            const std::complex<double> s = j * (frequencyHz / kHighPassCornerHz);
            return s / (1.0 + s);
        }
    }
    return 0.0;
}

inline double Sinc(double x) {
    if (x == 0.0) {
        return 1.0;
    }
    return std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}

// G(f) at sampling rate fs, over the images -images to images (see above).
inline std::complex<double> SampledResponse(Circuit circuit, double frequencyHz,
                                            double samplingFrequency, int images = kDefaultImages) {
    const double x = frequencyHz / samplingFrequency;
    auto term = [&](int k) {
        return AnalogResponse(circuit, frequencyHz + k * samplingFrequency) * Sinc(x + k);
    };
    std::complex<double> sum = term(0);
    for (int k = 1; k <= images; ++k) {
        sum += term(k) + term(-k);
    }
    const std::complex<double> next = sum + term(images + 1) + term(-images - 1);
    return (sum + next) / 2.0;
}

inline double Decibels(std::complex<double> z) {
    return 20.0 * std::log10(std::abs(z));
}

inline double Degrees(std::complex<double> z) {
    return std::arg(z) * 180.0 / std::numbers::pi;
}

// a - b in degrees, within -180 to 180.
inline double PhaseDifference(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0) {
        d -= 360.0;
    } else if (d <= -180.0) {
        d += 360.0;
    }
    return d;
}

}  // namespace stimresp::test
