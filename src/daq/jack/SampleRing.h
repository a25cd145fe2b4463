#pragma once
// A single-producer, single-consumer ring of float samples, lock-free and wait-free: the
// hand-off between the JACK process callback and the driver's worker.
//
// Threading contract: exactly one thread writes (Write, WriteSpace) and exactly one thread
// reads (Read, ReadSpace, Discard); the roles never swap while the ring is in use. The
// writer publishes its index with a release store after copying the samples and the reader
// takes it with an acquire load before reading them (and the other way round for the space
// freed), so the samples are visible before the index that covers them on every CPU
// (libjack's own ring, in Debian 12's version, has no such fences).
// Neither side allocates, locks or blocks; the storage is allocated at construction.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>

namespace stimresp::daq::jack {

class SampleRing {
public:
    // Room for at least `capacity` samples (rounded up to a power of two).
    explicit SampleRing(size_t capacity) {
        size_t size = 1;
        while (size < capacity) {
            size <<= 1;
        }
        m_mask = size - 1;
        m_data = std::make_unique<float[]>(size);
    }

    size_t Capacity() const { return m_mask + 1; }

    // Writer side.
    size_t WriteSpace() const {
        return Capacity() -
               (m_write.load(std::memory_order_relaxed) - m_read.load(std::memory_order_acquire));
    }
    // Writes all of `count` samples or none; false when there is not room for them all.
    bool Write(const float* samples, size_t count) {
        const size_t write = m_write.load(std::memory_order_relaxed);
        if (Capacity() - (write - m_read.load(std::memory_order_acquire)) < count) {
            return false;
        }
        const size_t start = write & m_mask;
        const size_t first = std::min(count, Capacity() - start);
        std::copy_n(samples, first, m_data.get() + start);
        std::copy_n(samples + first, count - first, m_data.get());
        m_write.store(write + count, std::memory_order_release);
        return true;
    }

    // Reader side.
    size_t ReadSpace() const {
        return m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_relaxed);
    }
    // Reads up to `count` samples; returns how many were read.
    size_t Read(float* samples, size_t count) {
        const size_t read = m_read.load(std::memory_order_relaxed);
        const size_t available = m_write.load(std::memory_order_acquire) - read;
        count = std::min(count, available);
        const size_t start = read & m_mask;
        const size_t first = std::min(count, Capacity() - start);
        std::copy_n(m_data.get() + start, first, samples);
        std::copy_n(m_data.get(), count - first, samples + first);
        m_read.store(read + count, std::memory_order_release);
        return count;
    }

private:
    std::unique_ptr<float[]> m_data;
    size_t m_mask = 0;
    alignas(64) std::atomic<size_t> m_write{0};
    alignas(64) std::atomic<size_t> m_read{0};
};

}  // namespace stimresp::daq::jack
