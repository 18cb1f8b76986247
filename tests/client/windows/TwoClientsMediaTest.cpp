// Sound and pictures between two real clients through the stream relay that
// the test peer's server list names: the level meters of the main window and
// of a conversation slot show the sound they name, and the teacher's tone and
// camera reach the student again after the peer restarts with its stream node
// on another port. Everything is judged from screenshots of the clients; an
// idle client in the room, and one receiving the teacher's picture and
// sound, are judged by how often their threads wake.
#include "testing/streamrelay/PeerStreamNode.h"
#include "testing/streamrelay/StreamRelay.h"
#include "tests/client/windows/DriverRoomTest.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/ThreadWaits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

using windowstest::CDriverProcess;
using windowstest::Member;
using uitest::CountNear;
using uitest::Near;
using uitest::Picture;

constexpr uint32_t kRoom = 4343;
constexpr uint32_t kTeacherId = 601;
constexpr uint32_t kStudentId = 602;
constexpr int kLoginMs = 30000;
// A dropped link is tried again after 5 s; the login after it takes a moment.
constexpr int kReconnectMs = 20000;
constexpr int kComesBackMs = 5000;
// The first pictures and sound of a session, which start cameras and coders.
constexpr int kFirstMediaMs = 15000;
constexpr uint32_t kMeterColor = 0xFF2563EB; // "actcolor" of the skins' meters

RECT Offset(RECT rc, const RECT& by)
{
    return RECT{rc.left + by.left, rc.top + by.top, rc.right + by.left, rc.bottom + by.top};
}

// The test camera's SMPTE bars in the top two thirds: white, yellow, cyan,
// green, magenta, red, blue, each a seventh of the width.
bool ShowsBars(const Picture& p)
{
    static const uint32_t kBars[] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00, 0xFFFF00FF, 0xFFFF0000, 0xFF0000FF};
    if (p.width < 70 || p.height < 30)
        return false;
    for (int i = 0; i < 7; ++i)
        if (!Near(p.At((2 * i + 1) * p.width / 14, p.height / 3), kBars[i], 60))
            return false;
    return true;
}

// The second test camera: plain red.
bool ShowsRed(const Picture& p)
{
    return p.width > 0 && p.height > 0 && Near(p.At(p.width / 2, p.height / 2), 0xFFFF0000, 60);
}

class TwoClientsMediaTest : public windowstest::DriverRoomTest
{
protected:
    TwoClientsMediaTest() : DriverRoomTest(kRoom, "TwoClientsMedia") {}

    void SetUp() override
    {
        DriverRoomTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        m_relay = std::make_unique<streamrelay::CStreamRelay>();
        m_streamPort = streamrelay::ServeAsPeerStreamNode(*m_relay, m_peer);
        ASSERT_NE(m_streamPort, 0);
        ASSERT_TRUE(m_relay->Start());
    }

    // The peer and its stream node go away and come back on the same gateway
    // port, the stream node on a new port; every client's link drops.
    void RestartPeer()
    {
        const uint16_t gatewayPort = m_peer.GatewayPort();
        m_relay->Stop();
        m_peer.Stop();
        testpeer::CTestPeer::Options options;
        options.gatewayPort = gatewayPort;
        m_restarted = std::make_unique<testpeer::CTestPeer>(options);
        ASSERT_TRUE(m_restarted->Start());
        m_restartedRelay = std::make_unique<streamrelay::CStreamRelay>();
        const uint16_t port = streamrelay::ServeAsPeerStreamNode(*m_restartedRelay, *m_restarted);
        ASSERT_NE(port, 0);
        ASSERT_NE(port, m_streamPort);
        ASSERT_TRUE(m_restartedRelay->Start());
        m_streamPort = port;
    }

    // Whether the meter (a control path as the driver names it) shows a level
    // bar on the client's main window; screenshots until it does or `ms` pass.
    bool MeterShows(CDriverProcess& client, const std::string& name, const std::string& meter, int ms)
    {
        RECT rc = client.Rect(meter);
        if (size_t slash = meter.find('/'); slash != std::string::npos)
            rc = Offset(rc, client.Rect(meter.substr(0, slash))); // inside a hosted window
        const std::string shot = ShotPath(name);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            client.Ok("shot " + shot);
            const int ink = CountNear(uitest::LoadPicture(shot), rc, kMeterColor, 30);
            if (ink > 20)
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    // One file per test and client: the tests may run side by side.
    static std::string ShotPath(const std::string& name)
    {
        return std::string(KIRAVO_TEST_OUTPUT) + "/TwoClientsMedia_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name + ".png";
    }

    // The presenter's camera as the user picks it: in the settings window.
    void ChooseCamera(CDriverProcess& teacher, int index)
    {
        const std::string settings = "@__KRSettingWnd__";
        teacher.Ok("option 1");
        ASSERT_TRUE(teacher.WaitFor("window __KRSettingWnd__", "==", "1"));
        teacher.Ok("select " + settings + "/SelectVideoDeviceCmb " + std::to_string(index));
        teacher.Ok("click " + settings + "/OkBtn");
        ASSERT_TRUE(teacher.WaitFor("window __KRSettingWnd__", "==", "0"));
    }

    // Whether the student's main video shows the picture; screenshots of it
    // until it does or `ms` pass.
    bool StudentSees(CDriverProcess& student, bool (*shows)(const Picture&), int ms)
    {
        const std::string shot = ShotPath("student_video");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (student.Ask("shot " + shot + " VideoLive").rfind("ok", 0) == 0 && shows(uitest::LoadPicture(shot)))
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    std::unique_ptr<streamrelay::CStreamRelay> m_relay;
    uint16_t m_streamPort = 0;
    std::unique_ptr<testpeer::CTestPeer> m_restarted;
    std::unique_ptr<streamrelay::CStreamRelay> m_restartedRelay; // stops before its peer
};

TEST_F(TwoClientsMediaTest, MetersShowTheMicrophoneAndTheSoundPlayed)
{
    auto teacher = Client("teacher", kTeacherId, 1);
    auto student = Client("student", kStudentId, 4);
    ASSERT_TRUE(teacher->Started() && student->Started());
    ASSERT_TRUE(teacher->WaitFor("visible ClassBeginBtn", "==", "1", kLoginMs));
    ASSERT_TRUE(student->WaitFor("visible ApplyMicBtn", "==", "1", kLoginMs));
    ASSERT_TRUE(teacher->WaitFor("roster", "~", Member(kStudentId, 1)));
    ASSERT_TRUE(student->WaitFor("roster", "~", Member(kTeacherId, 128)));

    // Both microphones play the test tone: each own meter moves.
    EXPECT_TRUE(MeterShows(*teacher, "teacher", "MicActSlider", kFirstMediaMs));
    EXPECT_TRUE(MeterShows(*student, "student", "MicActSlider", kFirstMediaMs));
    // Before the class the teacher sends nothing, so the student plays nothing.
    EXPECT_FALSE(MeterShows(*student, "student", "SoundActSlider", 600));

    // Once the class has begun the teacher's tone is played at the student.
    teacher->Ok("click ClassBeginBtn");
    ASSERT_TRUE(student->WaitFor("classstate", "==", "2"));
    EXPECT_TRUE(MeterShows(*student, "student", "SoundActSlider", kFirstMediaMs));

    // The student speaks: the teacher's conversation slot shows the student's
    // level, and the teacher's speaker meter the sound played. Both test
    // microphones play one 440 Hz tone, so the student's echo canceller would
    // take its own tone for the echo of the teacher's: the teacher turns the
    // microphone down (its slider dragged to the left end) first.
    const RECT mic = teacher->Rect("MicActSlider");
    const std::string middle = std::to_string((mic.right - mic.left) / 2) + " " + std::to_string((mic.bottom - mic.top) / 2);
    teacher->Ok("drag MicActSlider " + middle + " 0 " + std::to_string((mic.bottom - mic.top) / 2));
    student->Ok("click ApplyMicBtn");
    ASSERT_TRUE(teacher->WaitFor("roster", "~", Member(kStudentId, 130)));
    teacher->Ok("menu " + std::to_string(kStudentId) + " InviteSpeak");
    ASSERT_TRUE(student->WaitFor("hosted Conversation0", "==", "1"));
    student->Ok("click Conversation0/VoiceSpeak");
    ASSERT_TRUE(teacher->WaitFor("text Conversation0/SpeakerNameLabel", "==", "student"));
    EXPECT_TRUE(MeterShows(*teacher, "teacher", "Conversation0/SoundActSlider", kFirstMediaMs));
    EXPECT_TRUE(MeterShows(*teacher, "teacher", "SoundActSlider", kFirstMediaMs));

    EXPECT_TRUE(student->Quit());
    EXPECT_TRUE(teacher->Quit());
}

TEST_F(TwoClientsMediaTest, ToneAndPicturesComeBackAfterTheStreamNodeMoves)
{
    auto teacher = Client("teacher", kTeacherId, 1);
    auto student = Client("student", kStudentId, 4);
    ASSERT_TRUE(teacher->Started() && student->Started());
    ASSERT_TRUE(teacher->WaitFor("visible ClassBeginBtn", "==", "1", kLoginMs));
    ASSERT_TRUE(student->WaitFor("roster", "~", Member(kTeacherId, 128), kLoginMs));
    teacher->Ok("click ClassBeginBtn");
    ASSERT_TRUE(student->WaitFor("classstate", "==", "2"));
    // The red camera first, so that a picture left over from before is
    // never taken for the bars that come after.
    ChooseCamera(*teacher, 1);
    teacher->Ok("share cam 1");
    ASSERT_TRUE(StudentSees(*student, ShowsRed, kFirstMediaMs));
    ASSERT_TRUE(MeterShows(*student, "student", "SoundActSlider", kFirstMediaMs));

    RestartPeer();
    ASSERT_FALSE(HasFatalFailure());
    // Both lose the link, log in again and get the new stream node.
    ASSERT_TRUE(student->WaitFor("roster", "!~", Member(kTeacherId, 128)));
    ASSERT_TRUE(teacher->WaitFor("roster", "~", Member(kStudentId, 1), kReconnectMs));
    ASSERT_TRUE(student->WaitFor("roster", "~", Member(kTeacherId, 128), kReconnectMs));
    // The restarted server knows no live camera: the teacher shows the bars.
    ChooseCamera(*teacher, 0);
    teacher->Ok("share cam 0");
    const auto shown = std::chrono::steady_clock::now();
    EXPECT_TRUE(StudentSees(*student, ShowsBars, kComesBackMs));
    const auto left = kComesBackMs - std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - shown).count();
    std::printf("the bars came back after %lld ms\n", static_cast<long long>(kComesBackMs - left));
    EXPECT_TRUE(MeterShows(*student, "student", "SoundActSlider", static_cast<int>(std::max<int64_t>(left, 0))));
    EXPECT_TRUE(m_restartedRelay->IsOnNode(kRoom, kTeacherId, m_streamPort));
    EXPECT_TRUE(m_restartedRelay->IsOnNode(kRoom, kStudentId, m_streamPort));

    EXPECT_TRUE(student->Quit());
    EXPECT_TRUE(teacher->Quit());
}

TEST_F(TwoClientsMediaTest, AnIdleJoinedClientWakesForLittleButItsSoundDevices)
{
    // Alone in the room, no class: nobody is heard, so the speaker stays
    // closed; the microphone, which only feeds its meter, hands over five
    // 20 ms blocks a wake-up on the device's own thread, 10 a second; the
    // meters' timer adds 5. Nothing else should wake it often (a block a
    // wake-up made it 57, a second thread woken per block 130).
    constexpr int kSeconds = 3;
    constexpr long kMaxWaitsPerSecond = 35;
    auto student = Client("student", kStudentId, 4);
    ASSERT_TRUE(student->Started());
    ASSERT_TRUE(student->WaitFor("joined", "==", "1", kLoginMs));
    std::this_thread::sleep_for(std::chrono::seconds(2)); // the join's own work done
    const long before = testsupport::ThreadWaits(student->Pid());
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    const long perSecond = (testsupport::ThreadWaits(student->Pid()) - before) / kSeconds;
    std::printf("idle client: %ld wake-ups a second\n", perSecond);
    EXPECT_LE(perSecond, kMaxWaitsPerSecond);
    EXPECT_TRUE(student->Quit());
}

TEST_F(TwoClientsMediaTest, AReceivingClientWakesAboutTwiceAPacketBesideItsSoundDevices)
{
    // The teacher's bars and tone: some 25 picture and 50 sound packets a
    // second, 15 pictures painted, beside the sound devices. The packets
    // should wake the receiver's arrival thread once each 20 ms take of the
    // speaker, which decodes the sound, and each picture packet once more
    // for its decoding, each picture once more for its paint; a listener
    // who does not speak feeds no echo canceller, and its microphone, which
    // only feeds the meter, wakes for five blocks at a time: about 150
    // wake-ups a second in all. A source thread woken per packet and a pool
    // of painters per picture made it 640-650; the echo canceller fed for
    // nothing, 460-480; a jitter buffer's thread woken for each sound
    // packet, 287; the microphone woken for each block, 230; the arrival
    // thread woken for each packet, 185.
    constexpr int kSeconds = 3;
    constexpr long kMaxWaitsPerSecond = 175;
    auto teacher = Client("teacher", kTeacherId, 1);
    auto student = Client("student", kStudentId, 4);
    ASSERT_TRUE(teacher->Started() && student->Started());
    ASSERT_TRUE(teacher->WaitFor("visible ClassBeginBtn", "==", "1", kLoginMs));
    ASSERT_TRUE(student->WaitFor("roster", "~", Member(kTeacherId, 128), kLoginMs));
    teacher->Ok("click ClassBeginBtn");
    ASSERT_TRUE(student->WaitFor("classstate", "==", "2"));
    teacher->Ok("share cam 0");
    ASSERT_TRUE(StudentSees(*student, ShowsBars, kFirstMediaMs));
    ASSERT_TRUE(MeterShows(*student, "student", "SoundActSlider", kFirstMediaMs));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long before = testsupport::ThreadWaits(student->Pid());
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    const long perSecond = (testsupport::ThreadWaits(student->Pid()) - before) / kSeconds;
    std::printf("receiving client: %ld wake-ups a second\n", perSecond);
    EXPECT_LE(perSecond, kMaxWaitsPerSecond);
    // Still receiving at the end: the count above was not of a stalled stream.
    EXPECT_TRUE(StudentSees(*student, ShowsBars, kComesBackMs));
    EXPECT_TRUE(student->Quit());
    EXPECT_TRUE(teacher->Quit());
}

} // namespace
