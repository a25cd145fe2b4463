#pragma once
// The simulated board for the front panel's tests: a registry of its own, the virtual clock,
// and a thin driver in front of the board that can refuse starts, fail buffer transfers and
// count property writes, faults the board itself does not inject.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "daq/Driver.h"
#include "daq/DriverRegistry.h"
#include "daq/sim/SimDriver.h"

namespace stimresp::frontpanel::testing {

struct DriverFaults {
    int16_t refuseStart = 0;    // non-zero: starting the input request answers this code
    bool failTransfer = false;  // method 160 on the input request answers failure
    std::map<daq::SrProperty, int> writes;  // property writes counted by id
};

class FaultyRequest final : public daq::DriverRequest {
public:
    FaultyRequest(std::unique_ptr<daq::DriverRequest> inner, DriverFaults& faults)
        : m_inner(std::move(inner)), m_faults(faults) {}

    int16_t Execute(const daq::RequestSettings& settings) override {
        const bool inputStart = settings.operation == 0 && settings.subsystem == 1;
        if (inputStart && m_faults.refuseStart != 0) {
            return m_faults.refuseStart;
        }
        return m_inner->Execute(settings);
    }
    int32_t TransferBuffer(const daq::RequestSettings& settings, int16_t bufferIndex,
                           int32_t firstSample, int32_t& count, std::span<float> samples,
                           int32_t conversion, float scale, float offset) override {
        if (m_faults.failTransfer && settings.subsystem == 1) {
            return 0;
        }
        return m_inner->TransferBuffer(settings, bufferIndex, firstSample, count, samples,
                                       conversion, scale, offset);
    }
    void PropertyWritten(daq::SrProperty id, const daq::RequestSettings& settings) override {
        ++m_faults.writes[id];
        m_inner->PropertyWritten(id, settings);
    }
    void EventDelivered(daq::SrEvent event, int16_t bufferIndex, uint64_t tag) override {
        m_inner->EventDelivered(event, bufferIndex, tag);
    }

private:
    std::unique_ptr<daq::DriverRequest> m_inner;
    DriverFaults& m_faults;
};

class FaultyDriver final : public daq::Driver {
public:
    FaultyDriver(std::shared_ptr<daq::sim::SimDriver> board, DriverFaults& faults)
        : m_board(std::move(board)), m_faults(faults) {}

    std::string Name() const override { return m_board->Name(); }
    std::unique_ptr<daq::DriverRequest> CreateRequest(
        std::shared_ptr<daq::EventSink> events) override {
        return std::make_unique<FaultyRequest>(m_board->CreateRequest(std::move(events)), m_faults);
    }
    int16_t GainCode(float& gain) override { return m_board->GainCode(gain); }
    int32_t ClockTics(int16_t clockChannel, float seconds) override {
        return m_board->ClockTics(clockChannel, seconds);
    }
    int32_t DescribeDevice(int16_t device, daq::LddProperty id) override {
        return m_board->DescribeDevice(device, id);
    }

private:
    std::shared_ptr<daq::sim::SimDriver> m_board;
    DriverFaults& m_faults;
};

// A registry whose default driver is the simulated board behind FaultyDriver, on the virtual
// clock unless the settings say otherwise.
struct TestBoard {
    TestBoard() {
        settings.clock = daq::sim::SimClock::Virtual;
        board = std::make_shared<daq::sim::SimDriver>(settings);
        registry.Register(std::string(daq::sim::kSimDriverName),
                          [this] { return std::make_shared<FaultyDriver>(board, faults); });
    }
    void ApplySettings() { board->SetSettings(settings); }

    daq::sim::SimSettings settings;
    std::shared_ptr<daq::sim::SimDriver> board;
    DriverFaults faults;
    daq::DriverRegistry registry;
};

// A fresh folder under the system's temporary folder, removed with the object.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "stimresp-frontpanel-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        m_path = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace stimresp::frontpanel::testing
