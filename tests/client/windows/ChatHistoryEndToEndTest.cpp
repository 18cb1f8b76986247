// Chat end to end: a teacher and a student, each the real client in a driver
// process against the loopback test peer, chat with fonts, emoticons and
// Chinese text; the student's client is started again and its chat history
// window finds the lines of the class in the store. Screenshots of the chat
// and of the history window are checked at chosen points.
#include "platform/ui/WindowApi.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/client/windows/DriverRoomTest.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using windowstest::CDriverProcess;
using windowstest::Member;
using uitest::LoadPicture;
using uitest::CountNear;
using uitest::Near;
using uitest::Picture;

constexpr uint32_t kRoom = 4343;
constexpr uint32_t kTeacherId = 601;
constexpr uint32_t kStudentId = 602;
constexpr int kLoginMs = 30000;
constexpr int kStoreMs = 15000; // the store's writer runs every five seconds

constexpr const char* kHistory = "@__KRChatRecordWnd__/";

// Pixels of the rectangle that are neither white nor grey: coloured text and emoticons.
int CountColoured(const Picture& png, const RECT& rc)
{
    int n = 0;
    for (int y = rc.top; y < rc.bottom; ++y) {
        for (int x = rc.left; x < rc.right; ++x) {
            const uint32_t p = png.At(x, y);
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            n += std::max({r, g, b}) - std::min({r, g, b}) > 80 ? 1 : 0;
        }
    }
    return n;
}

class ChatHistoryEndToEndTest : public windowstest::DriverRoomTest
{
protected:
    ChatHistoryEndToEndTest() : DriverRoomTest(kRoom, "ChatHistory") {}
};

TEST_F(ChatHistoryEndToEndTest, ChatIsStoredAndFoundInTheHistoryAfterARestart)
{
    const std::string out = KIRAVO_TEST_OUTPUT;
    auto teacher = Client("teacher", kTeacherId, 1);
    auto student = Client("student", kStudentId, 4);
    ASSERT_TRUE(teacher->Started() && student->Started());
    ASSERT_TRUE(teacher->WaitFor("joined", "==", "1", kLoginMs));
    ASSERT_TRUE(student->WaitFor("joined", "==", "1", kLoginMs));
    ASSERT_TRUE(student->WaitFor("roster", "~", Member(kTeacherId, 128)));
    // Students may write while discussion is allowed.
    teacher->Ok("select AllowDiscuss 1");
    ASSERT_TRUE(student->WaitFor("enabled InputEdit", "==", "1"));

    // The teacher writes bold and red, with a smile between the words.
    teacher->Ok("select FontCheck 1");
    teacher->Ok("select BoldCheck 1");
    teacher->Ok("select FontColor 1");
    teacher->Ok("type InputEdit 同学们好 [\\smile] 上课了");
    teacher->Ok("click SendTextBtn");
    ASSERT_TRUE(teacher->WaitFor("text OutputEdit", "~", "同学们好"));
    ASSERT_TRUE(student->WaitFor("text OutputEdit", "~", "同学们好"));

    // The student answers in Chinese, with a literal bracket and an emoticon.
    student->Ok("type InputEdit 老师好 [课本] [\\wink]");
    student->Ok("click SendTextBtn");
    ASSERT_TRUE(teacher->WaitFor("text OutputEdit", "~", "老师好 [课本]"));
    ASSERT_TRUE(student->WaitFor("text OutputEdit", "~", "老师好 [课本]"));

    teacher->Ok("shot " + out + "/ChatHistory_teacher.png");
    student->Ok("shot " + out + "/ChatHistory_student.png");
    {
        // The received lines stand in the student's chat with colour (the red
        // bold text, the emoticons).
        Picture shot = LoadPicture(out + "/ChatHistory_student.png");
        EXPECT_GT(CountColoured(shot, student->Rect("OutputEdit")), 100);
    }

    // The student leaves: its writer stores what is still queued at the stop.
    ASSERT_TRUE(student->Quit());
    student = Client("student", kStudentId, 4);
    ASSERT_TRUE(student->Started());
    ASSERT_TRUE(student->WaitFor("joined", "==", "1", kLoginMs));
    // The room is known once the join is answered: the roster comes after it.
    ASSERT_TRUE(student->WaitFor("roster", "~", Member(kTeacherId, 128), kLoginMs));

    // The history window, opened from the option menu, shows this class's lines.
    student->Ok("option 2");
    ASSERT_TRUE(student->WaitFor("window __KRChatRecordWnd__", "==", "1"));
    const std::string box = std::string(kHistory) + "CurRecordDisplayREdt";
    ASSERT_TRUE(student->WaitFor("text " + box, "~", "同学们好", kStoreMs));
    const std::string shown = student->Ok("text " + box);
    EXPECT_NE(shown.find("teacher  "), std::string::npos) << shown;
    EXPECT_NE(shown.find("student  "), std::string::npos) << shown;
    EXPECT_NE(shown.find("老师好 [课本]"), std::string::npos) << shown;
    EXPECT_LT(shown.find("同学们好"), shown.find("老师好")) << shown;
    EXPECT_EQ(student->Ok("visible " + std::string(kHistory) + "CurRecordPgCtrl"), "1");
    // A second open keeps the one window.
    student->Ok("option 2");
    EXPECT_EQ(student->Ok("window __KRChatRecordWnd__"), "1");

    student->Ok("shot " + out + "/ChatHistory_history.png @__KRChatRecordWnd__");
    {
        Picture shot = LoadPicture(out + "/ChatHistory_history.png");
        const RECT rc = student->Rect(box);
        // The teacher's red bold text and the smiles are drawn in colour.
        EXPECT_GT(CountColoured(shot, rc), 100);
        // The pager's selected page in the accent colour.
        EXPECT_GT(CountNear(shot, student->Rect(std::string(kHistory) + "CurRecordPgCtrl"), 0xFF2563EB, 10), 50);
    }

    EXPECT_TRUE(student->Quit());
    EXPECT_TRUE(teacher->Quit());
}

} // namespace
