// AvSession: the arguments it builds for Sonvia (recorded through the stand-in
// table of exports), and the same session on the real library with the test
// sources.
#include "client/windows/AvSession.h"

#include "client/core/LogFile.h"
#include "client/core/SessionContext.h"
#include "platform/MessagePost.h"
#include "platform/ui/UIDefs.h"
#include "tests/client/windows/RecordingSonvia.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

using wintest::HandleText;
using wintest::RecordingSonviaApi;
using wintest::ResetSonvia;
using wintest::Sonvia;

// The three handles are mere numbers, distinct from one another so that an expectation shows which
// window was passed on. The test on the real library registers a window of its own instead.
const HWND kVideoLive = reinterpret_cast<HWND>(0x1010);
const HWND kMainWnd = reinterpret_cast<HWND>(0x2020);
const HWND kOther = reinterpret_cast<HWND>(0x3030);

class AvSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The recorder and the session context are shared by the whole process, so both are put
        // back to a fresh state before each test.
        ResetSonvia();
        // kRecreateOnUse lets the GetInstance call below build a new context after this one is
        // destroyed, so nothing set by an earlier test remains.
        CSessionContext::DestroyInstance(CSessionContext::AfterDestroy::kRecreateOnUse);
        m_context = CSessionContext::GetInstance();
        ASSERT_NE(m_context, nullptr);
        m_context->m_self.m_userId = 4321;
        m_context->m_self.m_role = 1;
        m_context->m_room.m_roomId = 77;
        // The three device indexes differ, so a microphone, speaker or camera value passed in the
        // wrong place would be noticed.
        m_context->m_avSettings.m_micIndex = 1;
        m_context->m_avSettings.m_speakerIndex = 2;
        m_context->m_avSettings.m_cameraIndex = 3;
        m_context->m_mainWnd = kMainWnd;
        m_context->m_videoBitrate = 300;
    }
    void TearDown() override { CSessionContext::DestroyInstance(CSessionContext::AfterDestroy::kRecreateOnUse); }

    // Not owned: it points to the singleton created in SetUp and is no longer valid once TearDown
    // has destroyed that instance.
    CSessionContext* m_context = nullptr;
};

// Presenters show their camera in "VideoLive" and take no notices; everyone
// else passes "VideoLive" as both video and notice window.
TEST_F(AvSessionTest, JoinWindowsFollowTheOwnRole)
{
    // Two columns have similar names but different sources: notify is compared with
    // Sonvia().noticeWindow, joinNotify with Sonvia().notify. The last column is the role number
    // handed to the library, which is not the session's own: 3 and 128 become 2, 2 and 133 become
    // 3, 1 becomes 4, and 130 becomes 0 and still joins.
    const struct
    {
        uint8_t role;
        HWND notify;
        HWND video;
        HWND joinNotify;
        uint8_t avRole;
    } cases[] = {
        {3, nullptr, kVideoLive, nullptr, 2},
        {128, nullptr, kVideoLive, nullptr, 2},
        {1, kVideoLive, kVideoLive, kVideoLive, 4},
        {2, kVideoLive, kVideoLive, kVideoLive, 3},
        {133, kVideoLive, kVideoLive, kVideoLive, 3},
        {130, kVideoLive, kVideoLive, kVideoLive, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.role));
        // Without the reset a case could pass on values recorded by the case before it, since
        // several rows expect the same windows.
        ResetSonvia();
        // The role has to be in the context before JoinForRole runs, as the call itself takes only
        // the window.
        m_context->m_self.m_role = c.role;
        AvSession session(RecordingSonviaApi());
        EXPECT_TRUE(session.JoinForRole(kVideoLive));
        EXPECT_EQ(Sonvia().noticeWindow, c.notify);
        EXPECT_EQ(Sonvia().video, c.video);
        EXPECT_EQ(Sonvia().notify, c.joinNotify);
        EXPECT_EQ(Sonvia().avRole, c.avRole);
        // The session keeps the role as the context gave it, not the converted number: for the
        // first case m_role is 3 while the library received 2.
        EXPECT_EQ(session.m_role, c.role);
    }
}

TEST_F(AvSessionTest, JoinTakesTheSessionValuesAndDefaultsTheBitRate)
{
    ServerNodeRecord node;
    // On a little-endian machine the lowest byte comes first in memory: C0, A8, 01, 0A are 192,
    // 168, 1, 10. The join is expected to receive this value with its bytes unchanged, and the log
    // to show it in dotted form.
    node.m_ip = 0x0A01A8C0; // 192.168.1.10 in network order
    node.m_port = 7000;
    node.m_id = 9;
    // A bit rate not configured (0, or -1 without the key) means 240.
    const struct
    {
        int32_t configured;
        int32_t joined;
    } rates[] = {{0, 240}, {-1, 240}, {-500, 240}, {500, 500}};
    for (const auto& rate : rates) {
        SCOPED_TRACE(rate.configured);
        ResetSonvia();
        m_context->m_videoBitrate = rate.configured;
        AvSession session(RecordingSonviaApi());
        // Has to come before Join, which is expected to pass this server's address, port and id on
        // to the library.
        session.SetStreamServer(node);
        ASSERT_TRUE(session.Join(kVideoLive, nullptr, 640, 480));
        EXPECT_EQ(Sonvia().kbps, rate.joined);
        // The session stores the rate actually used, so after a join with -500 configured it reads
        // 240.
        EXPECT_EQ(session.m_bitRate, rate.joined);
        EXPECT_EQ(Sonvia().userId, 4321u);
        EXPECT_EQ(Sonvia().roomId, 77u);
        EXPECT_EQ(Sonvia().ip, 0x0A01A8C0u);
        EXPECT_EQ(Sonvia().port, 7000);
        EXPECT_EQ(Sonvia().serverId, 9);
        EXPECT_EQ(Sonvia().mic, 1);
        EXPECT_EQ(Sonvia().speaker, 2);
        EXPECT_EQ(Sonvia().camera, -1); // the camera is off until opened
        EXPECT_EQ(Sonvia().width, 640);
        EXPECT_EQ(Sonvia().height, 480);
        EXPECT_EQ(Sonvia().fps, 15);
        EXPECT_EQ(Sonvia().main, kMainWnd);
        // The order matters here: the notice window is set before the join, and the audio call
        // follows only after it.
        EXPECT_EQ(Sonvia().calls,
            (std::vector<std::string>{"notify " + HandleText(kVideoLive) + " 1168", "join", "audio 3"}));
    }
    // The path is narrowed character by character, which holds for ASCII paths only.
    const std::wstring path = CLogFile::GetInstance().GetPath();
    std::ifstream log(std::string(path.begin(), path.end()));
    std::stringstream text;
    text << log.rdbuf();
    // The log gathers lines from all the joins, so the text is searched for and not compared as a
    // whole. The line with 240 comes from the unconfigured rates, and its role is the session's
    // own 1, not the converted 4.
    EXPECT_NE(text.str().find("avSession: Room Join result = 0, RoomID = 77, IP = 192.168.1.10, Port = 7000, "
                              "UserID = 4321, bitrate= 240, join role=1"),
        std::string::npos);
}

TEST_F(AvSessionTest, JoinResultAndFailedCreation)
{
    {
        // Makes the library call report an error, which Join turns into false.
        Sonvia().joinResult = -3;
        AvSession session(RecordingSonviaApi());
        EXPECT_FALSE(session.Join(kVideoLive, nullptr, 640, 480));
        EXPECT_NE(session.m_handle, nullptr); // joined again later on the same handle
        Sonvia().joinResult = 0;
        EXPECT_TRUE(session.Join(kVideoLive, nullptr, 640, 480));
        // Two joins but a single creation: the second one reuses the handle that the failed join
        // left in place.
        EXPECT_EQ(Sonvia().creates, 1);
    }
    // Checked after the scope has ended, so the one close counted here was made by the destructor.
    EXPECT_EQ(Sonvia().closes, 1);

    // Clears the counts of the first half; otherwise the close made there would spoil the final
    // check for zero closes.
    ResetSonvia();
    Sonvia().createFails = true;
    AvSession session(RecordingSonviaApi());
    EXPECT_FALSE(session.Join(kVideoLive, nullptr, 640, 480));
    // Without a handle every operation does nothing and says no.
    EXPECT_FALSE(session.SetScreenWindow(kVideoLive));
    EXPECT_FALSE(session.OpenCamera());
    EXPECT_FALSE(session.SetCamera(true, kOther));
    EXPECT_FALSE(session.ApplyAudioProcess());
    EXPECT_FALSE(session.AdjustVideoEncoder(320, 240, 60));
    EXPECT_FALSE(session.ChangeRole(3));
    EXPECT_FALSE(session.AddParticipantVideo(5, kOther));
    EXPECT_FALSE(session.DelParticipantVideo(5));
    EXPECT_EQ(session.GetSpeakerVolume(5), 0);
    EXPECT_EQ(session.GetMicLevel(), 0);
    // Zero is also the answer when neither a microphone nor a speaker is found, so this result
    // alone does not tell a missing handle from missing devices.
    EXPECT_EQ(session.CheckAudioDevices(), 0);
    EXPECT_FALSE(session.ChangeStreamcastModel({77, 1, 1}));
    EXPECT_FALSE(session.SetSpeakerVolume(50));
    EXPECT_FALSE(session.SetMicVolume(50));
    EXPECT_FALSE(session.SetSendState(10));
    EXPECT_FALSE(session.SetWindowSource(kOther));
    // Shows that the operations stopped before reaching the library and did not merely return its
    // refusal.
    EXPECT_TRUE(Sonvia().calls.empty());
    session.Close();
    EXPECT_EQ(Sonvia().closes, 0);
}

// The handle is closed once, by Close or by the destructor, never twice.
TEST_F(AvSessionTest, HandleIsClosedExactlyOnce)
{
    {
        AvSession session(RecordingSonviaApi());
        ASSERT_TRUE(session.Join(kVideoLive, nullptr, 640, 480));
        // The first Close releases the handle and sets it to null; the second Close and the
        // destructor then find nothing to release. After closing, the session behaves like one
        // that never had a handle, so SetSendState says no.
        session.Close();
        EXPECT_EQ(session.m_handle, nullptr);
        session.Close();
        EXPECT_FALSE(session.SetSendState(5));
    }
    EXPECT_EQ(Sonvia().closes, 1);
}

TEST_F(AvSessionTest, VolumesAreClampedAndDoubledAndLevelsScaled)
{
    AvSession session(RecordingSonviaApi());
    ASSERT_TRUE(session.Join(kVideoLive, nullptr, 640, 480));
    // Drops the calls made by the join, because the loop compares the whole list.
    Sonvia().calls.clear();
    // The volume is first limited to 0 to 100 and then doubled: 150 is cut to 100 and passed as
    // 200, -5 is raised to 0, and 50 is passed as 100.
    const struct
    {
        int volume;
        int passed;
    } volumes[] = {{150, 200}, {-5, 0}, {0, 0}, {50, 100}, {100, 200}};
    for (const auto& v : volumes) {
        EXPECT_TRUE(session.SetSpeakerVolume(v.volume));
        EXPECT_TRUE(session.SetMicVolume(v.volume));
        EXPECT_EQ(Sonvia().calls, (std::vector<std::string>{"spkvol " + std::to_string(v.passed),
                                    "micvol " + std::to_string(v.passed)}))
            << v.volume;
        Sonvia().calls.clear();
    }
    // Levels 0 to 9 are shown as level x 100 / 9.
    const struct
    {
        // The division drops the fraction: level 4 gives 400 / 9 = 44 and level 8 gives 800 / 9 =
        // 88. A negative level is shown as 0.
        long level;
        int shown;
    } levels[] = {{0, 0}, {1, 11}, {4, 44}, {5, 55}, {8, 88}, {9, 100}, {-1, 0}};
    for (const auto& l : levels) {
        Sonvia().level = l.level;
        EXPECT_EQ(session.GetSpeakerVolume(5), l.shown) << l.level;
        EXPECT_EQ(session.GetMicLevel(), l.shown) << l.level;
    }
}

TEST_F(AvSessionTest, DeviceCheckStreamcastAndSources)
{
    m_context->m_self.m_role = 3;
    AvSession session(RecordingSonviaApi());
    ASSERT_TRUE(session.JoinForRole(kVideoLive));
    // The result is 1 with both kinds of device, -1 when only the microphone is missing, -2 when
    // only the speaker is missing and 0 when both are. A negative count is treated like none.
    const struct
    {
        long mics;
        long speakers;
        int result;
    } devices[] = {{2, 1, 1}, {0, 1, -1}, {-1, 3, -1}, {1, 0, -2}, {0, 0, 0}};
    for (const auto& d : devices) {
        Sonvia().micDevices = d.mics;
        Sonvia().speakerDevices = d.speakers;
        EXPECT_EQ(session.CheckAudioDevices(), d.result) << d.mics << "/" << d.speakers;
    }

    Sonvia().calls.clear();
    // The two flags are converted separately: 1 and 0 are passed as 4 and 2, while 0 and 2 in the
    // next call are passed as 2 and 4.
    EXPECT_TRUE(session.ChangeStreamcastModel({77, 1, 0}));
    EXPECT_TRUE(session.ChangeStreamcastModel({77, 0, 2}));
    EXPECT_TRUE(session.OpenCamera());           // camera 3, then shown in the own video window
    EXPECT_TRUE(session.SetCamera(true, kOther)); // shown in the given window
    EXPECT_TRUE(session.SetCamera(false, kOther)); // off: the camera call alone
    EXPECT_TRUE(session.SetScreenWindow(kVideoLive));
    EXPECT_TRUE(session.SetWindowSource(kOther));
    EXPECT_TRUE(session.AdjustVideoEncoder(320, 240, 75));
    EXPECT_EQ(Sonvia().calls, (std::vector<std::string>{
                                "streamcast 4 2",
                                "streamcast 2 4",
                                "camera 3",
                                "screen 77 1 " + HandleText(kVideoLive),
                                "camera 3",
                                "screen 77 1 " + HandleText(kOther),
                                "camera -1",
                                "screen 77 1 " + HandleText(kVideoLive),
                                "wndsource " + HandleText(kOther) + " 5 4 5,27,5,5",
                                "enc 320x240 75",
                            }));
    // Both members reflect the last camera call, which switched it off; the window and encoder
    // calls made after it do not switch it on again.
    EXPECT_EQ(session.m_cameraOn, 0);
    EXPECT_EQ(session.m_cameraIndex, -1);
}

// A window that takes posts and keeps nothing.
class SilentWindow : public platform::IMessageTarget
{
public:
    // Registering yields a handle that the message layer can really deliver to, unlike the made-up
    // numbers above. The destructor withdraws it, so no later post is routed to a destroyed
    // object.
    SilentWindow() : m_hwnd(platform::RegisterMessageTarget(this)) {}
    ~SilentWindow() override { platform::UnregisterMessageTarget(m_hwnd); }
    bool Post(HWND, UINT, WPARAM, LPARAM) override { return true; }
    HWND m_hwnd;
};

// The same session on Sonvia itself: a student's join with the test tone.
TEST_F(AvSessionTest, OnTheLibraryAStudentJoinsAndSeesTheMicrophoneLevel)
{
    // Declared before the session so that it outlives it, since the library may post to this
    // window for as long as the session is open.
    SilentWindow videoLive;
    AvSession session;
    ASSERT_TRUE(session.JoinForRole(videoLive.m_hwnd));
    EXPECT_EQ(session.CheckAudioDevices(), 1);
    EXPECT_TRUE(session.SetMicVolume(50)); // passed as 100: the tone as captured
    EXPECT_TRUE(session.SetSpeakerVolume(150));
    EXPECT_TRUE(session.SetScreenWindow(videoLive.m_hwnd));
    // A role the session does not accept is refused without harm to the running session: the valid
    // change right after it succeeds.
    EXPECT_FALSE(session.ChangeRole(7));
    EXPECT_TRUE(session.ChangeRole(3));
    // The tone's peak is 0.3 of full scale (-10.5 dBFS): level 7, shown as 77.
    int shown = 0;
    // The level appears only once the tone has been captured and measured, so it is polled every
    // 10 ms for up to 5 seconds. The last reading stays in shown, and a failure therefore reports
    // the level that was reached.
    for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
        if ((shown = session.GetMicLevel()) == 77)
            break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(shown, 77);
    // Nobody with id 9 has joined, so there is no voice to measure and the level is 0.
    EXPECT_EQ(session.GetSpeakerVolume(9), 0);
    session.Close();
    EXPECT_EQ(session.m_handle, nullptr);
}

} // namespace
