#pragma once
// The continuous save of the command line's measure: every buffer of a continuous run
// appended to one file as it is read, in the front panel's continuous-save format (a line
// per sample: the stimulus value, a comma, the response value, CR LF; frontpanel's
// LineBuffer), so that the run is never held in memory and a run of any length can be
// saved.
//
// Where it goes is the user's output target (common/OutputTarget.h):
//   - a regular file or a new name: the panel's own continuous file (frontpanel's
//     ContinuousFile): created or emptied at the first buffer, each block appended whole
//     (common::AppendFileSafely, which holds a kill back until the block is in);
//   - the standard output, a descriptor, a FIFO or a device: written in place block by
//     block, never replaced, a kill held back until the block is out
//     (common::DeferredTermination). A FIFO is held open for the whole run, so its reader
//     sees one stream.
// Nothing is written before the first buffer, so a run that reads none leaves the target
// as it was.
//
// Owner's thread only (the panel's, in its buffer-filled handler).

#include <cstdint>
#include <iosfwd>
#include <span>

#include "common/FileDescriptor.h"
#include "common/OutputTarget.h"
#include "frontpanel/TextDataFiles.h"

namespace stimresp::app::measure {

class ContinuousSave {
public:
    // target: resolved by common::ResolveOutput (or OutputSet); standardOutput: the
    // command's stream for a target of kind Stdout. Both outlive the save.
    ContinuousSave(const common::OutputTarget& target, std::ostream& standardOutput);

    // Appends one buffer's block: stimulus[i], response[i] a line. Throws common::FileError
    // (the file keeps the blocks appended before).
    void Append(std::span<const float> stimulus, std::span<const float> response);

    uint64_t BlocksWritten() const { return m_blocks; }

private:
    common::OutputTarget m_target;
    std::ostream& m_standardOutput;
    frontpanel::LineBuffer m_lines;
    frontpanel::ContinuousFile m_file;
    common::FileDescriptor m_held;  // a FIFO or a device, open for the run
    uint64_t m_blocks = 0;
};

}  // namespace stimresp::app::measure
