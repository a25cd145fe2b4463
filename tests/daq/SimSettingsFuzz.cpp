// Fuzz target: the simulated board's settings reader never crashes, accepts only values in
// their ranges and names the item it refuses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "daq/sim/SimSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace stimresp::daq::sim;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<SimSettings> settings = ParseSimSettings(text, error);
    if (!settings) {
        if (error.empty()) {
            std::abort();
        }
        return 0;
    }
    if (!(settings->noisePeakVolts >= 0.0 && settings->noisePeakVolts <= 10.0)) {
        std::abort();
    }
    if (settings->criticalErrorAfterBuffers < 0 || settings->dataLostAfterBuffers < 0 ||
        settings->failInitialization < 0) {
        std::abort();
    }
    return 0;
}
