#include "platform/os/MessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace {

using os::MessageKind;

TEST(MessageBox, HookSeesEveryMessageAndGivesTheAnswer)
{
    test::MessageRecorder recorder(true);
    os::showMessage("Could not read the bank.", "Ombrelin-QRV");
    EXPECT_TRUE(os::askYesNo("Replace the program?", "Save"));
    recorder.answer(false);
    EXPECT_FALSE(os::askYesNo("Really replace it?", "Save again"));

    struct Expected {
        MessageKind kind;
        const char* text;
        const char* title;
    };
    const Expected expected[] = {
        {MessageKind::ok, "Could not read the bank.", "Ombrelin-QRV"},
        {MessageKind::yesNo, "Replace the program?", "Save"},
        {MessageKind::yesNo, "Really replace it?", "Save again"},
    };
    ASSERT_EQ(recorder.messages().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(recorder.messages()[i].kind, expected[i].kind);
        EXPECT_EQ(recorder.messages()[i].text, expected[i].text);
        EXPECT_EQ(recorder.messages()[i].title, expected[i].title);
    }
}

TEST(MessageBox, WithoutHookWritesOneLineToStandardError)
{
    { test::MessageRecorder removedAgain; }  // a hook that came and went leaves none behind

    testing::internal::CaptureStderr();
    os::showMessage("Could not read the bank.", "Ombrelin-QRV");
    const bool answer = os::askYesNo("Replace the program?", "Save");
    const std::string written = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(answer);  // nobody could be asked
    EXPECT_EQ(written, "Ombrelin-QRV: Could not read the bank.\nSave: Replace the program?\n");
}

TEST(MessageBox, HookTakesMessagesFromSeveralThreadsOneAtATime)
{
    test::MessageRecorder recorder(true);  // its list is not guarded: the calls must not overlap
    constexpr int kThreads = 4;
    constexpr int kQuestionsEach = 50;
    std::vector<std::thread> askers;
    std::vector<int> yes(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        askers.emplace_back([t, &yes] {
            for (int i = 0; i < kQuestionsEach; ++i)
                yes[t] += os::askYesNo("Go on?", "Question") ? 1 : 0;
        });
    for (std::thread& asker : askers)
        asker.join();

    EXPECT_EQ(recorder.messages().size(), std::size_t{kThreads * kQuestionsEach});
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(yes[t], kQuestionsEach) << "thread " << t;
}

TEST(MessageBox, HookMayRemoveItself)
{
    static int calls = 0;
    calls = 0;
    auto removeSelf = [](MessageKind, const char*, const char*, void*) {
        ++calls;
        os::setMessageHook(nullptr, nullptr);
        return true;
    };
    os::setMessageHook(removeSelf, nullptr);
    EXPECT_TRUE(os::askYesNo("First?", "Question"));

    testing::internal::CaptureStderr();
    const bool second = os::askYesNo("Second?", "Question");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Question: Second?\n");
    EXPECT_FALSE(second);
    EXPECT_EQ(calls, 1);
}

}  // namespace
