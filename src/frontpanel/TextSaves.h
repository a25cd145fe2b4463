#pragma once
// The front panel's text data files: the three single saves (the AI file, the AO file and the
// combined file, each overwritten or appended to as its option buttons say) and the
// continuous save of the combined file during a run, one block of lines per filled buffer.
// The file names and options are read from the panel at the moment of each save (for the
// continuous file, at task start); the data from the measurement state.
//
// The single saves differ only in data (TextSave): their controls, their status texts and what
// they write. Each shows "Writing to "/"Appending to " and the file name while it writes and
// then restores the status it found.
//
// A file that cannot be written is reported in a box that names the file and the system's
// reason (titled "Error"), and nothing else changes; a continuous file that cannot be made or
// appended to is reported once and the run goes on without it.
//
// Owner's thread only.

#include <cstdint>
#include <string_view>

#include "frontpanel/Controls.h"
#include "frontpanel/MeasurementState.h"
#include "frontpanel/Panel.h"
#include "frontpanel/PanelMessages.h"
#include "frontpanel/TextDataFiles.h"

namespace stimresp::frontpanel {

inline constexpr std::string_view kStatusRunningUnsaved =
    "Running without the continuous save. . .";
inline constexpr std::string_view kNotSavedSuffix = " (not saved)";

enum class SavedArrays {
    Input,           // InputData, one value a line
    Output,          // OutputData, one value a line
    OutputAndInput,  // OutputData, a comma, InputData a line
};

// A single save, as data.
struct TextSave {
    Control fileBox;                   // names the file
    Control overwriteOption;           // selected: overwrite, else append
    std::string_view overwriteStatus;  // shown before the file name
    std::string_view appendStatus;
    SavedArrays arrays;
    // While chkSaveContinuous is not 0 the file belongs to the continuous save and the button
    // writes nothing (the status texts are shown all the same).
    bool yieldsToContinuousSave;
};

inline constexpr TextSave kInputSave{.fileBox = Control::FileBoxIn,
                                     .overwriteOption = Control::optOverwriteIn,
                                     .overwriteStatus = "Writing to ",
                                     .appendStatus = "Appending to ",
                                     .arrays = SavedArrays::Input,
                                     .yieldsToContinuousSave = false};
// The AO save says "Writing to " in both modes.
inline constexpr TextSave kOutputSave{.fileBox = Control::FileBoxOut,
                                      .overwriteOption = Control::optOverwriteOut,
                                      .overwriteStatus = "Writing to ",
                                      .appendStatus = "Writing to ",
                                      .arrays = SavedArrays::Output,
                                      .yieldsToContinuousSave = false};
inline constexpr TextSave kCombinedSave{.fileBox = Control::FileBoxBoth,
                                        .overwriteOption = Control::optOverwriteBoth,
                                        .overwriteStatus = "Writing to ",
                                        .appendStatus = "Writing to ",
                                        .arrays = SavedArrays::OutputAndInput,
                                        .yieldsToContinuousSave = true};

class TextSaves {
public:
    TextSaves(Panel& panel, const MeasurementState& state, PanelMessages& messages);

    // A click of cmdSaveIn, cmdSaveOut or cmdSaveBoth.
    Flow Save(const TextSave& save);

    // Task started: when chkSaveContinuous is ticked, creates or empties the file named in
    // FileBoxBoth (whatever the combined file's options say) and holds it open.
    Flow StartContinuous();
    // A filled buffer while chkSaveContinuous is not 0: appends the arrays' lines to the
    // continuous file when the box is 1 and the file is open.
    Flow AppendContinuous();
    // Task done, and the end of the program.
    void CloseContinuous() { m_continuous.Close(); }

    // The current run goes on without the continuous save (its file failed).
    bool ContinuousDropped() const { return m_continuousDropped; }
    // Buffers appended to the continuous file in the current or last run.
    uint64_t ContinuousBlocksWritten() const { return m_continuous.BlocksWritten(); }

private:
    std::span<const uint8_t> Lines(SavedArrays arrays);
    void SetStatus(std::string_view text);

    Panel& m_panel;
    const MeasurementState& m_state;
    PanelMessages& m_messages;
    LineBuffer m_lines;
    ContinuousFile m_continuous;
    bool m_continuousDropped = false;
};

}  // namespace stimresp::frontpanel
