// Two real clients in one class against the loopback test peer: a teacher and
// a student, each a client driver process (the real client with a command
// reader), see each other, begin the class, go through the microphone queue,
// the invitation and the student's turn (which a latecomer also finds), and
// end the class; screenshots of both main windows are checked at chosen points.
// The driver's "joined" answers only once the join is through, also again
// after a reconnection.
#include "platform/ui/WindowApi.h"
#include "testing/PeerWire.h"
#include "tests/client/windows/DriverRoomTest.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/ThreadWaits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using windowstest::CDriverProcess;
using windowstest::Member;

constexpr uint32_t kRoom = 4242;
constexpr uint32_t kTeacherId = 501;
constexpr uint32_t kStudentId = 502;
constexpr uint32_t kLateId = 503;
constexpr int kLoginMs = 30000;

using uitest::CountNear;
using uitest::Near;
using uitest::LoadPicture;
using uitest::Picture;

constexpr uint32_t kAccentBlue = 0xFF2563EB; // "Begin class"
constexpr uint32_t kEndRed = 0xFFDC2626;     // the text and icon of "End class"
constexpr uint32_t kEmptySlot = 0xFF111827;  // a conversation slot that hosts nothing

// Pixels of the rectangle drawn light (text and icons on a dark surface).
int CountLight(const Picture& png, const RECT& rc)
{
    int n = 0;
    for (int y = rc.top; y < rc.bottom; ++y) {
        for (int x = rc.left; x < rc.right; ++x) {
            const uint32_t p = png.At(x, y);
            n += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) > 3 * 150 ? 1 : 0;
        }
    }
    return n;
}

class TwoClientsTest : public windowstest::DriverRoomTest
{
protected:
    TwoClientsTest() : DriverRoomTest(kRoom, "TwoClients") {}
};

TEST_F(TwoClientsTest, TeacherAndStudentHoldAClassWithAConversation)
{
    auto teacher = Client("teacher", kTeacherId, 1); // the room's host: role 128
    auto student = Client("student", kStudentId, 4); // the audience: role 1
    ASSERT_TRUE(teacher->Started() && student->Started());

    // Both join and see each other in the roster.
    ASSERT_TRUE(teacher->WaitFor("joined", "==", "1", kLoginMs));
    ASSERT_TRUE(student->WaitFor("joined", "==", "1", kLoginMs));
    EXPECT_EQ(teacher->Ok("visible ClassBeginBtn"), "1");
    EXPECT_EQ(student->Ok("visible ApplyMicBtn"), "1");
    EXPECT_EQ(teacher->Ok("role"), "128");
    EXPECT_EQ(student->Ok("role"), "1");
    ASSERT_TRUE(student->WaitFor("roster", "~", Member(kTeacherId, 128)));
    ASSERT_TRUE(teacher->WaitFor("roster", "~", Member(kStudentId, 1)));
    EXPECT_EQ(student->Ok("visible ClassBeginBtn"), "0");

    // The teacher begins the class; both follow the class state.
    teacher->Ok("click ClassBeginBtn");
    EXPECT_TRUE(teacher->WaitFor("visible ClassOverBtn", "==", "1"));
    EXPECT_EQ(teacher->Ok("visible ClassBeginBtn"), "0");
    EXPECT_EQ(teacher->Ok("classstate"), "2");
    EXPECT_TRUE(student->WaitFor("classstate", "==", "2"));

    // The student applies for the microphone; the teacher's queue shows one.
    const std::string applyText = student->Ok("text ApplyMicBtn");
    student->Ok("click ApplyMicBtn");
    EXPECT_TRUE(student->WaitFor("role", "==", "130"));
    EXPECT_NE(student->Ok("text ApplyMicBtn"), applyText);
    EXPECT_TRUE(teacher->WaitFor("text MicListBtn", "==", "1"));
    EXPECT_EQ(teacher->Ok("enabled MicListBtn"), "1");
    EXPECT_TRUE(teacher->WaitFor("roster", "~", Member(kStudentId, 130)));

    // The teacher invites from the roster menu; the student's own conversation
    // opens on the teacher's slot with the invitation page.
    teacher->Ok("menu " + std::to_string(kStudentId) + " InviteSpeak");
    ASSERT_TRUE(student->WaitFor("role", "==", "131"));
    ASSERT_TRUE(student->WaitFor("hosted Conversation0", "==", "1"));
    EXPECT_EQ(student->Ok("visible Conversation0/VoiceSpeak"), "1");
    EXPECT_EQ(student->Ok("visible Conversation0/ButtonCtrlsFrame"), "0");

    // The student accepts with voice: both see the student speaking, each in a slot.
    student->Ok("click Conversation0/VoiceSpeak");
    EXPECT_TRUE(student->WaitFor("role", "==", "2"));
    EXPECT_TRUE(student->WaitFor("roster", "~", Member(kStudentId, 2)));
    EXPECT_TRUE(teacher->WaitFor("roster", "~", Member(kStudentId, 2)));
    EXPECT_TRUE(teacher->WaitFor("hosted Conversation0", "==", "1"));
    EXPECT_TRUE(teacher->WaitFor("text Conversation0/SpeakerNameLabel", "==", "student"));
    EXPECT_EQ(teacher->Ok("visible Conversation0/endbtn"), "1");
    EXPECT_EQ(student->Ok("hosted Conversation0"), "1");
    EXPECT_EQ(student->Ok("visible Conversation0/VoiceSpeak"), "0");
    EXPECT_EQ(student->Ok("visible Conversation0/ButtonCtrlsFrame"), "1");
    EXPECT_TRUE(teacher->WaitFor("text MicListBtn", "==", "1"));

    // Screenshots in class with the student speaking.
    const std::string out = KIRAVO_TEST_OUTPUT;
    teacher->Ok("shot " + out + "/TwoClients_teacher.png");
    student->Ok("shot " + out + "/TwoClients_student.png");
    {
        // The teacher: "End class" in red where the blue "Begin class" was.
        Picture shot = LoadPicture(out + "/TwoClients_teacher.png");
        const RECT over = teacher->Rect("ClassOverBtn");
        EXPECT_EQ(CountNear(shot, over, kAccentBlue, 10), 0);
        EXPECT_GT(CountNear(shot, over, kEndRed, 40), 30);
        // Slot 0 holds the student's conversation window (the name and the
        // microphone drawn light on the dark page); slot 1 is an empty slot.
        EXPECT_GT(CountLight(shot, teacher->Rect("Conversation0")), 60);
        const RECT empty = teacher->Rect("Conversation1");
        EXPECT_EQ(CountLight(shot, empty), 0);
        EXPECT_TRUE(Near(shot.At((empty.left + empty.right) / 2, (empty.top + empty.bottom) / 2), kEmptySlot, 10));
        // The student: no class buttons, the own conversation in slot 0.
        Picture mine = LoadPicture(out + "/TwoClients_student.png");
        EXPECT_GT(CountLight(mine, student->Rect("Conversation0")), 60);
        EXPECT_EQ(CountLight(mine, student->Rect("Conversation1")), 0);
    }

    // A latecomer's user list carries the student's role: the speaker's
    // conversation opens there too.
    {
        auto late = Client("latecomer", kLateId, 4);
        ASSERT_TRUE(late->Started());
        EXPECT_TRUE(late->WaitFor("roster", "~", Member(kStudentId, 2), kLoginMs));
        EXPECT_TRUE(late->WaitFor("hosted Conversation0", "==", "1"));
        EXPECT_EQ(late->Ok("text Conversation0/SpeakerNameLabel"), "student");
        EXPECT_EQ(late->Ok("visible Conversation0/endbtn"), "0"); // not the latecomer's to end
        EXPECT_TRUE(late->Quit());
    }

    // The teacher ends the student's turn from the student's conversation.
    teacher->Ok("click Conversation0/endbtn");
    EXPECT_TRUE(student->WaitFor("role", "==", "1"));
    EXPECT_TRUE(teacher->WaitFor("roster", "~", Member(kStudentId, 1)));
    EXPECT_TRUE(teacher->WaitFor("hosted Conversation0", "==", "0"));
    EXPECT_TRUE(student->WaitFor("hosted Conversation0", "==", "0"));
    EXPECT_EQ(student->Ok("text ApplyMicBtn"), applyText);
    EXPECT_TRUE(teacher->WaitFor("text MicListBtn", "==", "0"));

    // The teacher ends the class.
    teacher->Ok("click ClassOverBtn");
    EXPECT_TRUE(teacher->WaitFor("visible ClassBeginBtn", "==", "1"));
    EXPECT_TRUE(student->WaitFor("classstate", "==", "4"));

    EXPECT_TRUE(student->Quit());
    EXPECT_TRUE(teacher->WaitFor("roster", "!~", Member(kStudentId, 1)));
    EXPECT_TRUE(teacher->Quit());
}

} // namespace

namespace {

TEST_F(TwoClientsTest, JoinedOnlyOnceTheJoinReplyAndTheRosterCameAndAgainAfterAReconnection)
{
    // The gateway does not answer yet: the client cannot join.
    m_peer.SetGatewaySilent(true);
    auto teacher = Client("teacher", kTeacherId, 1);
    ASSERT_TRUE(teacher->Started());
    ASSERT_TRUE(teacher->WaitFor("roster", "==", ""));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
        EXPECT_EQ(teacher->Ask("joined"), "ok 0");
        EXPECT_EQ(m_peer.UsersInRoom(kRoom), 0u);
        usleep(100000);
    }
    m_peer.SetGatewaySilent(false);
    ASSERT_TRUE(teacher->WaitFor("joined", "==", "1", kLoginMs));
    // Joined means the room is there to act on: the own row and the teacher's buttons.
    EXPECT_EQ(m_peer.UsersInRoom(kRoom), 1u);
    EXPECT_EQ(teacher->Ok("roster"), Member(kTeacherId, 128));
    EXPECT_EQ(teacher->Ok("visible ClassBeginBtn"), "1");

    // The connection drops: not joined until the client is back in (its
    // reconnection timer waits 5 s).
    ASSERT_TRUE(m_peer.CloseUser(kTeacherId));
    EXPECT_TRUE(teacher->WaitFor("joined", "==", "0"));
    EXPECT_TRUE(teacher->WaitFor("joined", "==", "1", kLoginMs));
    EXPECT_EQ(teacher->Ok("roster"), Member(kTeacherId, 128));
    EXPECT_TRUE(teacher->Quit());
}

} // namespace

namespace {

// A member's arrival as the peer passes it on: the member's join record
// (room state block with the room id first, user id, node, role, sex, 1,
// nickname, user name).
std::vector<uint8_t> JoinRecord(uint32_t userId, const std::string& name)
{
    std::vector<uint8_t> out;
    testpeer::wire::Writer w(out);
    w.U32(kRoom);
    w.Bytes(std::vector<uint8_t>(19).data(), 19);
    w.U32(userId);
    w.U16(0);
    w.U8(1);
    w.U8(0);
    w.U8(1);
    w.String(name);
    w.String(name);
    return out;
}

long long CpuMicros(CDriverProcess& client)
{
    return std::stoll("0" + client.Ok("cpu"));
}

// The process's threads from Qt's shared pool, which its painter hands strips
// of large fills to, and how often they woke.
struct PainterThreads
{
    int threads = 0;
    long waits = 0;
};

PainterThreads Painters(pid_t pid)
{
    PainterThreads found;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("Thread (pooled)", 0) != 0)
            continue;
        ++found.threads;
        found.waits += testsupport::TaskWaits(task.path());
    }
    return found;
}

TEST_F(TwoClientsTest, EachArrivingMemberIsDrawnInOnePassWithoutWakingHelperThreads)
{
    // Members arrive one after another, as in a class that starts together:
    // each one's roster row, "online" line and count should be drawn in one
    // pass of Qt's painting (the input's blinking caret and the meters add a
    // few), and the tall fills of the chat's scroll bar should not keep a
    // crowd of helper threads. The skin's layout run inside the paint
    // invalidated more and made it two passes an arrival, and Qt's painter
    // used up to 7 threads.
    constexpr int kArrivals = 40;
    constexpr auto kGap = std::chrono::milliseconds(60);
    constexpr uint64_t kMaxPasses = kArrivals * 3 / 2;
    constexpr int kMaxHelpers = 2;
    auto listener = Client("listener", kStudentId, 4);
    ASSERT_TRUE(listener->Started());
    ASSERT_TRUE(listener->WaitFor("joined", "==", "1", kLoginMs));
    std::this_thread::sleep_for(std::chrono::seconds(2)); // the join's own work done

    const long long cpuStart = CpuMicros(*listener);
    const uint64_t passesStart = std::stoull("0" + listener->Ok("paints"));
    for (int i = 0; i < kArrivals; ++i) {
        const uint32_t id = 1000 + static_cast<uint32_t>(i);
        ASSERT_TRUE(m_peer.SendToUser(kStudentId, testpeer::wire::kUserOnline,
                                      JoinRecord(id, "guest" + std::to_string(i)), 1, id, kRoom));
        std::this_thread::sleep_for(kGap);
    }
    ASSERT_TRUE(listener->WaitFor("roster", "~", Member(1000 + kArrivals - 1, 1)));
    std::this_thread::sleep_for(kGap); // the last one drawn
    const uint64_t passes = std::stoull("0" + listener->Ok("paints")) - passesStart;
    const PainterThreads helpers = Painters(listener->Pid());
    std::printf("%d arrivals: %llu paint passes, %d helpers woken %ld times, %lld us of processor time "
                "(the microphone's included)\n",
                kArrivals, static_cast<unsigned long long>(passes), helpers.threads, helpers.waits, CpuMicros(*listener) - cpuStart);

    // Every member is there once, in the order of arrival after the own row.
    std::string expected = Member(kStudentId, 1);
    for (int i = 0; i < kArrivals; ++i)
        expected += " " + Member(1000 + static_cast<uint32_t>(i), 1);
    EXPECT_EQ(listener->Ok("roster"), expected);
    listener->Ok("shot " + std::string(KIRAVO_TEST_OUTPUT) + "/TwoClients_arrivals.png");
    EXPECT_LE(passes, kMaxPasses);
    EXPECT_LE(helpers.threads, kMaxHelpers);
    EXPECT_TRUE(listener->Quit());
}

} // namespace
