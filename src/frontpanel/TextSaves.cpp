#include "frontpanel/TextSaves.h"

#include <string>

#include "common/SafeSave.h"

namespace stimresp::frontpanel {

TextSaves::TextSaves(Panel& panel, const MeasurementState& state, PanelMessages& messages)
    : m_panel(panel), m_state(state), m_messages(messages) {}

void TextSaves::SetStatus(std::string_view text) {
    m_panel.SetText(Control::StatusLabel, text);
}

std::span<const uint8_t> TextSaves::Lines(SavedArrays arrays) {
    switch (arrays) {
        case SavedArrays::Input:
            return m_lines.ValueLines(m_state.InputData());
        case SavedArrays::Output:
            return m_lines.ValueLines(m_state.OutputData());
        case SavedArrays::OutputAndInput:
            break;
    }
    return m_lines.PairLines(m_state.OutputData(), m_state.InputData());
}

Flow TextSaves::Save(const TextSave& save) {
    const std::string previous = m_panel.Text(Control::StatusLabel);
    const std::string file = m_panel.Text(save.fileBox);
    const bool overwrite = m_panel.Value(save.overwriteOption) != 0;
    SetStatus(std::string(overwrite ? save.overwriteStatus : save.appendStatus) + file);
    if (!save.yieldsToContinuousSave || m_panel.Value(Control::chkSaveContinuous) == 0) {
        try {
            WriteTextFile(file, overwrite ? common::SaveMode::Replace : common::SaveMode::Append,
                          Lines(save.arrays));
        } catch (const common::FileError& error) {
            if (m_messages.Tell(error.what(), kTitleError) == Flow::Ended) {
                return Flow::Ended;
            }
        }
    }
    SetStatus(previous);
    return Flow::GoOn;
}

Flow TextSaves::StartContinuous() {
    m_continuousDropped = false;
    if (m_panel.Value(Control::chkSaveContinuous) == 0) {
        return Flow::GoOn;
    }
    try {
        m_continuous.Open(m_panel.Text(Control::FileBoxBoth));
    } catch (const common::FileError& error) {
        m_continuousDropped = true;
        if (m_messages.Tell(error.what(), kTitleError) == Flow::Ended) {
            return Flow::Ended;
        }
        SetStatus(kStatusRunningUnsaved);
    }
    return Flow::GoOn;
}

Flow TextSaves::AppendContinuous() {
    const std::string previous = m_panel.Text(Control::StatusLabel);
    SetStatus("Writing to " + m_panel.Text(Control::FileBoxBoth));
    if (m_panel.Value(Control::chkSaveContinuous) == 1 && m_continuous.IsOpen()) {
        try {
            m_continuous.Append(Lines(SavedArrays::OutputAndInput));
        } catch (const common::FileError& error) {
            // Reported once; the run goes on without the continuous save.
            m_continuous.Close();
            m_continuousDropped = true;
            if (m_messages.Tell(error.what(), kTitleError) == Flow::Ended) {
                return Flow::Ended;
            }
        }
    }
    SetStatus(previous);
    return Flow::GoOn;
}

}  // namespace stimresp::frontpanel
