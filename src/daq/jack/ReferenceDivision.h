#pragma once
// Dual-channel measurement: the response divided by the reference at the stimulus's
// frequency. The reference is the output looped straight back through the interface, so
// its gain and phase against what was played are the interface's own (converters, filters,
// a fraction of a sample of delay); dividing them out of the response leaves the circuit's.
//
// The stimulus is one sine of angular frequency w (radians a sample). Two taps fitted to the
// reference, ref[k] = a played[k] + b played[k - 1], give the interface's response
// H = a + b e^(-jw) at w; two taps on the response, y[k] = c x[k] + d x[k - 1] with
// c + d e^(-jw) = 1 / H, divide it by H at w (and only there: harmonics keep the interface's
// response at their own frequencies).
//
// Pure computation (ResponseDivider keeps one sample of state); one thread at a time.

#include <cstddef>
#include <optional>
#include <span>

namespace stimresp::daq::jack {

struct ResponseDivision {
    double c = 1.0;
    double d = 0.0;
    double gainDb = 0.0;        // the reference's gain at w, which the response loses
    double phaseDegrees = 0.0;  // and its phase
    bool Identity() const { return c == 1.0 && d == 0.0; }
};

// The division that the reference asks for. played and reference are aligned (the loop's
// delay taken out) and of one length, from the start of the run; the fit takes their
// second half, after the interface's own start. Nothing when played is not one sine (to
// rounding) or the reference carries nothing of it. A reference equal to played (to a
// millionth) gives the identity.
std::optional<ResponseDivision> DivisionFromReference(std::span<const float> played,
                                                      std::span<const float> reference);

// Applies a division to a stream of response samples, block by block.
class ResponseDivider {
public:
    explicit ResponseDivider(const ResponseDivision& division) : m_division(division) {}
    void Apply(std::span<float> samples);

private:
    ResponseDivision m_division;
    float m_previous = 0.0F;
};

}  // namespace stimresp::daq::jack
