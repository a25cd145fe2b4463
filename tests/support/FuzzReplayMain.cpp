// Replay driver for fuzz targets in builds without libFuzzer: feeds every file of the
// seed folders given on the command line to LLVMFuzzerTestOneInput, then a fixed,
// seeded set of byte mutations of each (flips, truncations, insertions), so that the
// targets run in every test build and stay deterministic.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void Feed(const std::vector<uint8_t>& bytes) {
    LLVMFuzzerTestOneInput(bytes.empty() ? nullptr : bytes.data(), bytes.size());
}

void FeedMutations(std::vector<uint8_t> seed, std::mt19937& rng) {
    constexpr int kMutationsPerSeed = 200;
    for (int m = 0; m < kMutationsPerSeed; ++m) {
        std::vector<uint8_t> bytes = seed;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t pos = bytes.empty() ? 0 : rng() % bytes.size();
            switch (rng() % 4) {
                case 0:
                    if (!bytes.empty()) {
                        bytes[pos] ^= static_cast<uint8_t>(1u << (rng() % 8));
                    }
                    break;
                case 1:
                    bytes.resize(pos);
                    break;
                case 2:
                    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                                 static_cast<uint8_t>(rng()));
                    break;
                default:
                    if (!bytes.empty()) {
                        bytes[pos] = static_cast<uint8_t>(rng());
                    }
                    break;
            }
        }
        Feed(bytes);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::mt19937 rng(12345);
    size_t seeds = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i], ec)) {
            if (!entry.is_regular_file()) {
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
            Feed(bytes);
            FeedMutations(bytes, rng);
            ++seeds;
        }
        if (ec) {
            std::fprintf(stderr, "cannot read seed folder %s: %s\n", argv[i], ec.message().c_str());
            return 1;
        }
    }
    if (seeds == 0) {
        std::fprintf(stderr, "no seeds found\n");
        return 1;
    }
    std::printf("replayed %zu seeds with mutations\n", seeds);
    return 0;
}
