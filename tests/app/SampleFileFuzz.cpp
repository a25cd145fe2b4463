// Fuzz target for the text data file reader: any bytes either read as values, at least
// one and at most the limit, every one a finite single-precision number, or are refused
// with a one-line message that names the file.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "app/SampleFile.h"
#include "support/FuzzInputFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static stimresp::testing::FuzzInputFile file;
    constexpr size_t kMaxLines = 64;
    const std::string& path = file.Hold(data, size);
    try {
        const auto values = stimresp::app::ReadSampleFile(path, kMaxLines);
        if (values.empty() || values.size() > kMaxLines) {
            std::abort();
        }
        for (const float value : values) {
            if (!std::isfinite(value)) {
                std::abort();
            }
        }
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        if (message.find(path) == std::string::npos || message.find('\n') != std::string::npos) {
            std::abort();
        }
    }
    return 0;
}
