#pragma once
// The front panel's logic over a panel without a window, on the test board: the status texts
// recorded in order, the dialogs scripted, the files in a temporary folder.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BoardForTests.h"
#include "common/Dialogs.h"
#include "frontpanel/FrontPanel.h"
#include "frontpanel/HeadlessPanel.h"

namespace stimresp::frontpanel::testing {

class HeadlessFixture : public ::testing::Test {
protected:
    // Generous: only a run that hangs ever waits this long.
    static constexpr std::chrono::seconds kLimit{20};

    void SetUp() override {
        panel.onStatus = [this](std::string_view text) {
            statuses.emplace_back(text);
            if (onStatus) {
                onStatus(text);
            }
        };
    }

    void Load(std::chrono::milliseconds stopLimit = std::chrono::seconds(10)) {
        FrontPanelOptions options;
        options.registry = &board.registry;
        options.programFolder = folder.Path();
        options.stopConfirmLimit = stopLimit;
        options.clock = clock;
        options.bufferRead = bufferRead;
        options.spreadsheetObserver = spreadsheetObserver;
        core = std::make_unique<FrontPanel>(panel, dialogs, options);
        core->Load();
    }

    bool RunUntil(const std::function<bool()>& done) { return panel.RunUntil(done, kLimit); }

    // Until the task-done event has been handled (Start enabled again).
    void RunToStopped() {
        ASSERT_TRUE(RunUntil([this] { return panel.IsEnabled(Control::cmdStart); }))
            << "the run did not end; status " << panel.Text(Control::StatusLabel);
    }

    // What the user does: type into a box and leave it; tick a check box.
    void Enter(Control box, const std::string& text) {
        panel.SetText(box, text);
        core->LostFocus(*FrontPanel::BoxOf(box));
    }
    void Tick(Control check, int value) {
        panel.SetValue(check, value);
        core->Click(check);
    }
    void SetContinuousSave(const std::string& file) {
        Tick(Control::chkContinuous, 1);
        panel.SetValue(Control::chkSaveContinuous, 1);
        panel.SetText(Control::FileBoxBoth, file);
    }

    std::vector<std::string> MessagesShown() const {
        std::vector<std::string> texts;
        for (const common::DialogCall& call : dialogs.Calls()) {
            texts.push_back(call.text);
        }
        return texts;
    }

    TestBoard board;
    TemporaryFolder folder;
    HeadlessPanel panel;
    common::ScriptedDialogs dialogs;
    std::vector<std::string> statuses;
    std::function<void(std::string_view)> onStatus;
    spreadsheet::host::ApplicationObserver* spreadsheetObserver = nullptr;  // set before Load
    std::function<std::chrono::steady_clock::time_point()> clock;           // set before Load
    std::function<void(int16_t, std::span<const float>)> bufferRead;        // set before Load
    std::unique_ptr<FrontPanel> core;  // last: gone before the panel and the board
};

}  // namespace stimresp::frontpanel::testing
