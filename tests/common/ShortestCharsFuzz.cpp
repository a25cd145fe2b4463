// Fuzz target: the shortest number texts are character for character std::to_chars's,
// for the double and the float in the input's first bytes.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/ShortestChars.h"

namespace {

template <typename T>
void Check(const uint8_t* data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    char ours[stimresp::common::kShortestCharsRoom];
    char reference[64];
    const std::string_view a(
        ours, static_cast<size_t>(stimresp::common::ShortestChars(ours, value) - ours));
    const std::string_view b(
        reference,
        static_cast<size_t>(std::to_chars(reference, reference + sizeof reference, value).ptr -
                            reference));
    if (a != b) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= sizeof(double)) {
        Check<double>(data);
    }
    if (size >= sizeof(float)) {
        Check<float>(data);
    }
    return 0;
}
