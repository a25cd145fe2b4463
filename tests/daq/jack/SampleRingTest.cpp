#include "daq/jack/SampleRing.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace stimresp::daq::jack {
namespace {

TEST(SampleRing, WritesWholeBlocksOrNothingAndWrapsAround) {
    SampleRing ring(6);  // rounded up to 8
    ASSERT_EQ(ring.Capacity(), 8U);
    const float a[5] = {1, 2, 3, 4, 5};
    EXPECT_TRUE(ring.Write(a, 5));
    EXPECT_FALSE(ring.Write(a, 4));  // 3 free
    float out[8] = {};
    EXPECT_EQ(ring.Read(out, 3), 3U);
    EXPECT_EQ(out[2], 3.0F);
    EXPECT_TRUE(ring.Write(a, 5));  // wraps
    EXPECT_EQ(ring.ReadSpace(), 7U);
    EXPECT_EQ(ring.Read(out, 8), 7U);
    const float expected[7] = {4, 5, 1, 2, 3, 4, 5};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(out[i], expected[i]) << i;
    }
}

TEST(SampleRing, HandsACountingSequenceBetweenTwoThreadsWithoutLossOrDisorder) {
    // The writer moves periods of 256 as the process callback does and skips a period when
    // the ring is full; the reader takes what is there. Every period is either whole or
    // counted as skipped.
    SampleRing ring(4096);
    constexpr int kPeriods = 20000;
    int skipped = 0;
    std::thread writer([&] {
        std::vector<float> period(256);
        for (int p = 0; p < kPeriods; ++p) {
            for (int i = 0; i < 256; ++i) {
                period[static_cast<size_t>(i)] = static_cast<float>((p * 256 + i) % 1000000);
            }
            if (!ring.Write(period.data(), period.size())) {
                ++skipped;
                --p;  // the same period again, as a producer that waits would
                std::this_thread::yield();
            }
        }
    });
    std::vector<float> chunk(1000);
    int64_t next = 0;
    int64_t errors = 0;
    while (next < int64_t{kPeriods} * 256) {
        const size_t n = ring.Read(chunk.data(), chunk.size());
        for (size_t i = 0; i < n; ++i, ++next) {
            errors += chunk[i] != static_cast<float>(next % 1000000) ? 1 : 0;
        }
    }
    writer.join();
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(ring.ReadSpace(), 0U);
}

}  // namespace
}  // namespace stimresp::daq::jack
