#include "app/measure/ContinuousSave.h"

#include "common/DeferredTermination.h"

namespace stimresp::app::measure {

ContinuousSave::ContinuousSave(const common::OutputTarget& target, std::ostream& standardOutput)
    : m_target(target), m_standardOutput(standardOutput) {}

void ContinuousSave::Append(std::span<const float> stimulus, std::span<const float> response) {
    const std::span<const uint8_t> block = m_lines.PairLines(stimulus, response);
    if (m_target.kind == common::OutputKind::Replace) {
        if (!m_file.IsOpen()) {
            m_file.Open(m_target.name);
        }
        m_file.Append(block);
    } else {
        if (m_blocks == 0) {
            m_held = common::HoldOpen(m_target);
        }
        const common::DeferredTermination wholeBlock;
        common::WriteOutput(m_target, block, m_standardOutput);
    }
    ++m_blocks;
}

}  // namespace stimresp::app::measure
