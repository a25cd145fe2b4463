#include "app/measure/PanelSession.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>

#include "app/measure/BoxReport.h"
#include "common/Trim.h"
#include "daq/BuiltInDrivers.h"
#include "daq/ResultCodes.h"

namespace stimresp::app::measure {
namespace {

using frontpanel::Control;
using frontpanel::FrontPanel;

// A message box text on one line: a CR (the panel's line break) becomes a space.
std::string OneLine(std::string_view text) {
    std::string line(text);
    std::replace(line.begin(), line.end(), '\r', ' ');
    std::replace(line.begin(), line.end(), '\n', ' ');
    return line;
}

}  // namespace

std::string BoardStatusText(std::string_view status) {
    constexpr std::string_view kReturned = "Qualvex returned ";
    if (!status.starts_with(kReturned)) {
        return std::string(status);
    }
    std::string_view number = common::Trim(status.substr(kReturned.size()));
    if (number.ends_with('.')) {
        number.remove_suffix(1);
    }
    int code = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), code);
    if (error != std::errc() || end != number.data() + number.size() || code < INT16_MIN ||
        code > INT16_MAX) {
        return std::string(status);
    }
    return "result code " + std::to_string(code) + " (" +
           daq::ResultCodeText(static_cast<int16_t>(code)) + ")";
}

std::span<const float> RunRecord::LastBuffer() const {
    const size_t n = stimulus.size();
    if (n == 0 || response.size() < n) {
        return {};
    }
    return std::span<const float>(response).subspan(response.size() - n);
}

PanelSession::PanelSession(const SessionOptions& options, SessionReports reports)
    : m_options(options),
      m_reports(std::move(reports)),
      m_panel(frontpanel::HeadlessDefaults::ForScript) {
    m_panel.onStatus = [this](std::string_view text) {
        if (m_reports.status) {
            m_reports.status(text);
        }
    };
    // Every question (another device?) is answered No, every input box cancelled.
    m_dialogs.fallbackYesNo = common::DialogAnswer::No;
}

PanelSession::~PanelSession() {
    m_reports = {};
    if (m_options.openPanel) {
        if (m_options.openPanel->followBuffers) {
            m_options.openPanel->followBuffers({});
        }
        if (m_updateExcelOnEnd && !m_core->Ended()) {
            m_controls->SetValue(Control::chkUpdateExcelOnEnd, *m_updateExcelOnEnd);
        }
    }
}

const std::vector<common::DialogCall>& PanelSession::Messages() const {
    return m_options.openPanel ? *m_options.openPanel->messages : m_dialogs.Calls();
}

std::string PanelSession::MessagesSince(size_t from) const {
    std::string text;
    const auto& calls = Messages();
    for (size_t i = from; i < calls.size(); ++i) {
        if (!text.empty()) {
            text += "; ";
        }
        text += OneLine(calls[i].text);
    }
    return text;
}

void PanelSession::Open() {
    if (m_options.openPanel) {
        const OpenPanel& open = *m_options.openPanel;
        m_controls = open.panel;
        m_core = open.core;
        if (m_core->Ended()) {
            throw MeasurementError("the front panel has ended");
        }
        if (m_core->DriverName().empty()) {
            throw MeasurementError(std::string(frontpanel::kNoDriverOpened));
        }
        if (!m_controls->IsEnabled(Control::cmdStart)) {
            throw MeasurementError("the front panel is running; stop it first");
        }
        if (open.followBuffers) {
            open.followBuffers(
                [this](int16_t, std::span<const float> samples) { KeepBuffer(samples); });
        }
        m_updateExcelOnEnd = m_controls->Value(Control::chkUpdateExcelOnEnd);
        m_controls->SetValue(Control::chkUpdateExcelOnEnd, 0);
        return;
    }
    frontpanel::FrontPanelOptions options;
    options.registry = m_options.registry;
    options.programFolder = m_options.programFolder;
    options.firstDevice = m_options.device;
    options.bufferRead = [this](int16_t, std::span<const float> samples) { KeepBuffer(samples); };
    m_ownCore = std::make_unique<FrontPanel>(m_panel, m_dialogs, options);
    m_core = m_ownCore.get();
    m_core->Load();
    if (m_core->Ended()) {
        // The first message says why: no driver, or the device that failed (the question
        // after it was answered No).
        const auto& calls = m_dialogs.Calls();
        if (calls.empty()) {
            throw MeasurementError("the front panel could not start");
        }
        const std::string& first = calls.front().text;
        if (first.starts_with(frontpanel::kNoDriverOpened)) {
            // With the reason after it: the driver asked for, and those there are.
            throw MeasurementError(OneLine(first));
        }
        // The device's failure without the question after it, and the devices there are.
        std::string why = OneLine(first.substr(0, first.find('\r')));
        const daq::DriverRegistry& registry =
            m_options.registry != nullptr ? *m_options.registry : daq::BuiltInDriverRegistry();
        if (const std::string devices = daq::InstalledDevicesText(registry.ChosenName());
            !devices.empty()) {
            if (why.ends_with('.')) {
                why.pop_back();
            }
            why += "; " + devices;
        }
        throw MeasurementError(why);
    }
    // The update at the end of a run is the caller's to run, not the panel's.
    m_panel.SetValue(Control::chkUpdateExcelOnEnd, 0);
}

void PanelSession::Enter(frontpanel::ParameterBox box, std::string_view text,
                         std::string_view option, bool reportWarning) {
    const frontpanel::BoxDecision decision =
        frontpanel::DecideBox(box, text, m_core->State(), m_controls->DecimalSeparator());
    const BoxReport report = ReportDecision(decision, option, text, reportWarning);
    if (report.refusal) {
        throw MeasurementError(*report.refusal);
    }
    m_controls->SetText(FrontPanel::BoxControl(box), text);
    const size_t before = Messages().size();
    m_core->LostFocus(box);
    if (m_core->Ended()) {
        throw MeasurementError(MessagesSince(before));
    }
    for (const std::string& note : report.notes) {
        Note(note);
    }
    // The decision's own message box (the aliasing warning) comes first;
    // what the follow-ups show (a failed configuration) is reported as it is.
    const auto& calls = Messages();
    const size_t own = decision.refused || decision.aliasingWarning ? 1 : 0;
    for (size_t i = before + own; i < calls.size(); ++i) {
        Note(OneLine(calls[i].text));
    }
}

void PanelSession::Note(std::string_view line) const {
    if (m_reports.note) {
        m_reports.note(line);
    }
}

void PanelSession::SetContinuous(bool continuous) {
    const int value = continuous ? 1 : 0;
    if (m_controls->Value(Control::chkContinuous) == value) {
        return;
    }
    m_controls->SetValue(Control::chkContinuous, value);
    Click(Control::chkContinuous);
}

void PanelSession::KeepBuffer(std::span<const float> samples) {
    if (!m_collecting || m_streamFailure) {
        return;
    }
    // Every buffer the panel reads goes to the stream, those that Stop handles after the
    // last one wanted too (as the panel's own continuous save has them), so the stream ends
    // with what InputData holds.
    if (m_options.bufferStream) {
        try {
            m_options.bufferStream(samples);
        } catch (const std::exception& e) {
            // Not into the panel's handler: the run loop stops the run and reports it.
            m_streamFailure = e.what();
            return;
        }
    }
    if (m_record.buffers >= m_wanted) {
        return;
    }
    ++m_record.buffers;
    const size_t kept = static_cast<size_t>(m_options.keptBuffers) * samples.size();
    if (m_options.keptBuffers <= 0 || m_record.response.size() < kept) {
        m_record.response.insert(m_record.response.end(), samples.begin(), samples.end());
        return;
    }
    // Full: the oldest buffer makes room.
    std::copy(samples.begin(), samples.end(),
              m_record.response.begin() + static_cast<std::ptrdiff_t>(m_keptNext));
    m_keptNext = (m_keptNext + samples.size()) % kept;
    ++m_record.droppedBuffers;
}

RunRecord PanelSession::TakeRecord() {
    m_collecting = false;
    std::rotate(m_record.response.begin(),
                m_record.response.begin() + static_cast<std::ptrdiff_t>(m_keptNext),
                m_record.response.end());
    m_keptNext = 0;
    return std::move(m_record);
}

void PanelSession::FailRun(const std::string& what, size_t messagesBefore) {
    if (!m_core->Ended() && m_controls->IsEnabled(Control::cmdStop)) {
        m_core->Click(Control::cmdStop);
    }
    m_collecting = false;
    const std::string messages = MessagesSince(messagesBefore);
    if (what.empty()) {
        throw MeasurementError("the run failed: " + messages);
    }
    throw MeasurementError(messages.empty() ? what : what + " (" + messages + ")");
}

RunRecord PanelSession::Run(int32_t buffers, std::chrono::milliseconds limit) {
    const bool continuous = m_controls->Value(Control::chkContinuous) != 0;
    m_wanted = continuous ? std::max(buffers, 1) : frontpanel::kBufferCount;
    m_record = {};
    m_keptNext = 0;
    m_streamFailure.reset();
    const std::span<const float> output = m_core->State().OutputData();
    m_record.stimulus.assign(output.begin(), output.end());
    const int32_t kept =
        m_options.keptBuffers > 0 ? std::min(m_options.keptBuffers, m_wanted) : m_wanted;
    m_record.response.reserve(static_cast<size_t>(kept) * output.size());
    m_collecting = true;

    const size_t before = Messages().size();
    const auto failed = [&] { return m_core->Ended() || Messages().size() > before; };
    if (!m_controls->IsEnabled(Control::cmdStart)) {
        FailRun("the panel is not ready to start (" + m_controls->Text(Control::StatusLabel) + ")",
                before);
    }
    m_core->Click(Control::cmdStart);
    if (failed()) {
        FailRun("", before);
    }
    // A refused start raises no event and enables Start again at once.
    if (m_controls->IsEnabled(Control::cmdStart)) {
        FailRun("the board refused the start: " +
                    BoardStatusText(m_controls->Text(Control::StatusLabel)),
                before);
    }
    const auto done = [&] {
        return continuous ? m_record.buffers >= m_wanted : m_controls->IsEnabled(Control::cmdStart);
    };
    const auto stopRequested = [&] { return m_options.stopRequested && m_options.stopRequested(); };
    const bool finished = m_controls->RunEventsUntil(
        [&] { return failed() || done() || stopRequested() || m_streamFailure; }, limit);
    if (failed()) {
        FailRun("", before);
    }
    if (m_streamFailure) {
        FailRun(*m_streamFailure, before);
    }
    if (stopRequested() && !done()) {
        // As Stop: the buffers already filled are handled before the run ends.
        m_core->StopRun();
        if (failed()) {
            FailRun("", before);
        }
        if (m_streamFailure) {
            FailRun(*m_streamFailure, before);
        }
        m_record.interrupted = true;
        return TakeRecord();
    }
    if (!finished) {
        FailRun("the run did not end within " + std::to_string(limit.count() / 1000) +
                    " s: " + std::to_string(m_record.buffers) + " of " + std::to_string(m_wanted) +
                    " buffers read",
                before);
    }
    if (continuous) {
        m_core->Click(Control::cmdStop);
        if (failed()) {
            FailRun("", before);
        }
        if (!m_controls->IsEnabled(Control::cmdStart)) {
            FailRun("the board did not stop the run: " +
                        BoardStatusText(m_controls->Text(Control::StatusLabel)),
                    before);
        }
    } else if (m_record.buffers < m_wanted) {
        FailRun("the run ended after " + std::to_string(m_record.buffers) + " of " +
                    std::to_string(m_wanted) + " buffers",
                before);
    }
    if (m_streamFailure) {
        FailRun(*m_streamFailure, before);
    }
    return TakeRecord();
}

void PanelSession::Click(frontpanel::Control button) {
    const size_t before = Messages().size();
    m_core->Click(button);
    if (m_core->Ended() || Messages().size() > before) {
        throw MeasurementError(MessagesSince(before));
    }
}

}  // namespace stimresp::app::measure
