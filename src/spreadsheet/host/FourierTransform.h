#pragma once
// The discrete Fourier transform behind the Fourier analysis tool, done by FFTW.
//
// Forward: X[k] = sum over n of x[n] e^(-2 pi i k n / N), unscaled. Inverse: x[n] =
// (1/N) sum over k of X[k] e^(+2 pi i k n / N), so that the inverse of the forward
// transform gives the input back.
//
// Plans are made once per length and direction (FFTW_ESTIMATE) and kept for the life of
// the process; the cache and the transform are guarded by one mutex, so any thread may
// call, one transform at a time.

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace stimresp::spreadsheet::host {

// Lengths the tool accepts: powers of two from 1 to a whole sheet column's worth.
inline constexpr std::size_t kFourierMaxLength = std::size_t{1} << 20;
bool IsFourierLength(std::size_t length);

// Transforms values in place. Requires IsFourierLength(values.size()).
void FourierTransformInPlace(std::span<std::complex<double>> values, bool inverse);
// The same into a new vector.
std::vector<std::complex<double>> FourierTransform(std::span<const std::complex<double>> samples,
                                                   bool inverse);

}  // namespace stimresp::spreadsheet::host
