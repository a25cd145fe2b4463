#include "common/Dialogs.h"

#include <gtest/gtest.h>

namespace stimresp::common {
namespace {

TEST(ScriptedDialogs, AnswersInOrderAndRecordsEveryCall) {
    ScriptedDialogs dialogs;
    dialogs.AnswerYes();
    dialogs.AnswerInput("2.5");
    dialogs.AnswerNo();

    // An OK box consumes no answer: the Yes stays for the first question.
    EXPECT_EQ(dialogs.Message("note", DialogButtons::Ok, "T"), DialogAnswer::Ok);
    EXPECT_EQ(dialogs.Message("q1", DialogButtons::YesNo, "T"), DialogAnswer::Yes);
    EXPECT_EQ(dialogs.Input("prompt", "New", "0"), "2.5");
    EXPECT_EQ(dialogs.Message("q2", DialogButtons::YesNo, "T"), DialogAnswer::No);
    EXPECT_EQ(dialogs.UnusedAnswers(), 0u);

    ASSERT_EQ(dialogs.Calls().size(), 4u);
    EXPECT_EQ(dialogs.Calls()[2].kind, DialogCall::Kind::Input);
    EXPECT_EQ(dialogs.Calls()[2].text, "prompt");
    EXPECT_EQ(dialogs.Calls()[2].title, "New");
    EXPECT_EQ(dialogs.Calls()[2].defaultText, "0");
    EXPECT_EQ(dialogs.Calls()[3].buttons, DialogButtons::YesNo);
}

TEST(ScriptedDialogs, FallsBackWhenTheScriptRunsOut) {
    ScriptedDialogs dialogs;
    EXPECT_EQ(dialogs.Message("q", DialogButtons::YesNo, "T"), DialogAnswer::No);
    EXPECT_EQ(dialogs.Input("p", "T", "0"), "");  // a cancelled input box
    dialogs.fallbackYesNo = DialogAnswer::Yes;
    dialogs.fallbackInput = "7";
    EXPECT_EQ(dialogs.Message("q", DialogButtons::YesNo, "T"), DialogAnswer::Yes);
    EXPECT_EQ(dialogs.Input("p", "T", "0"), "7");
}

}  // namespace
}  // namespace stimresp::common
