// A check by hand, not a benchmark: the list-output writer against the shared list-output
// text for every one of the 2^32 float bit patterns, on all cores. Prints the first patterns
// that differ, if any, and the count. About a minute on 15 cores.

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/NumberText.h"
#include "frontpanel/ValueText.h"

int main() {
    using stimresp::frontpanel::kMaxValueTextChars;
    const unsigned threads = std::max(1U, std::thread::hardware_concurrency());
    std::atomic<uint64_t> differing{0};
    std::atomic<uint64_t> next{0};
    constexpr uint64_t kChunk = 1 << 20;
    constexpr uint64_t kAll = 1ULL << 32;
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            char text[kMaxValueTextChars];
            for (uint64_t begin = next.fetch_add(kChunk); begin < kAll;
                 begin = next.fetch_add(kChunk)) {
                for (uint64_t bits = begin; bits < begin + kChunk; ++bits) {
                    const float value = std::bit_cast<float>(static_cast<uint32_t>(bits));
                    const char* end = stimresp::frontpanel::WriteListOutputText(text, value);
                    const std::string expected = stimresp::common::ListOutputText(value);
                    if (expected.size() != static_cast<size_t>(end - text) ||
                        expected.compare(0, expected.size(), text, end - text) != 0) {
                        if (differing.fetch_add(1) < 10) {
                            std::printf("0x%08x: %s != %.*s\n", static_cast<unsigned>(bits),
                                        expected.c_str(), static_cast<int>(end - text), text);
                        }
                    }
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    std::printf("%llu of %llu bit patterns differ\n",
                static_cast<unsigned long long>(differing.load()),
                static_cast<unsigned long long>(kAll));
    return differing.load() == 0 ? 0 : 1;
}
