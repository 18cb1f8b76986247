// AvSession: the arguments it builds for Sonvia (recorded through a stand-in
// table of exports), and the same session on the real library with the test
// sources.
#include "client/windows/AvSession.h"

#include "client/core/LogFile.h"
#include "client/core/SessionContext.h"
#include "platform/MessagePost.h"
#include "platform/ui/UIDefs.h"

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

// What the stand-in exports saw and what they answer.
struct Fake
{
    // One text per recorded call, in call order, so a test can compare a whole sequence at once.
    // Creating, closing, reading levels and counting devices leave no entry here.
    std::vector<std::string> calls;
    int creates = 0;
    int closes = 0;
    bool createFails = false;
    long joinResult = 0;
    // Answered for both the microphone and the speaker level.
    long level = 0;
    long micCount = 1;
    long speakerCount = 1;
    // The last join's arguments.
    uint32_t userId = 0, roomId = 0, ip = 0;
    uint8_t avRole = 0;
    uint16_t port = 0, serverId = 0;
    int mic = 0, speaker = 0, camera = 0, width = 0, height = 0, fps = 0, kbps = 0;
    HWND notify = nullptr, video = nullptr, joinNotify = nullptr, main = nullptr;
} g_fake;

int g_token;
void* const kHandle = &g_token;

// Recorded and expected texts both go through this, so the platform's way of printing pointers
// does not matter.
std::string Hex(const void* p)
{
    char text[32];
    snprintf(text, sizeof text, "%p", p);
    return text;
}

void Call(const std::string& text)
{
    g_fake.calls.push_back(text);
}

// The lambdas capture nothing and so convert to plain function pointers, which is why what they
// see and answer lives in g_fake. They fill SonviaApi by position: an entry moved or left out here
// shifts the ones after it. The table is static, so the reference stays valid for any session
// built on it.
const SonviaApi& FakeApi()
{
    static const SonviaApi api{
        []() -> void* {
            ++g_fake.creates;
            // A null handle stands for a failed creation and leads to the session's path without a
            // handle.
            return g_fake.createFails ? nullptr : kHandle;
        },
        [](void*& h) {
            ++g_fake.closes;
            // The handle comes by reference and is cleared here, so the caller's own variable
            // becomes null.
            h = nullptr;
        },
        [](void*, HWND w, UINT m) -> long {
            g_fake.notify = w;
            Call("notify " + Hex(w) + " " + std::to_string(m));
            // A null window is answered with a failure. Presenters join with a null notice window
            // and JoinForRole must still succeed, so the session may not treat this result as a
            // failed join.
            return w ? 0 : -1;
        },
        [](void*, uint32_t user, uint8_t role, uint32_t room, uint32_t ip, uint16_t port, uint16_t id, int mic,
            int spk, int cam, HWND video, HWND notify, int w, int h, int fps, int kbps, HWND main) -> long {
            // The arguments are stored singly and the log gets just "join", so tests can check
            // values and call order apart from each other.
            g_fake.userId = user, g_fake.avRole = role, g_fake.roomId = room, g_fake.ip = ip, g_fake.port = port;
            g_fake.serverId = id, g_fake.mic = mic, g_fake.speaker = spk, g_fake.camera = cam;
            g_fake.video = video, g_fake.joinNotify = notify, g_fake.width = w, g_fake.height = h;
            g_fake.fps = fps, g_fake.kbps = kbps, g_fake.main = main;
            Call("join");
            return g_fake.joinResult;
        },
        [](void*, uint8_t role) -> long { Call("role " + std::to_string(role)); return 1; },
        [](void*, uint32_t, uint16_t port, uint16_t id) -> long {
            Call("server " + std::to_string(port) + " " + std::to_string(id));
            return 1;
        },
        [](void*, int a, int b) -> long { Call("streamcast " + std::to_string(a) + " " + std::to_string(b)); return 0; },
        [](void*, int cam) -> long { Call("camera " + std::to_string(cam)); return 0; },
        [](void*, HWND w, int a, int b, const RECT* r) -> long {
            // The rectangle is written out during the call, in the order left, top, right, bottom,
            // because the pointer may not outlive it.
            Call("wndsource " + Hex(w) + " " + std::to_string(a) + " " + std::to_string(b) + " "
                + std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + ","
                + std::to_string(r->bottom));
            return 0;
        },
        [](void*, uint32_t room, int presenter, HWND w) -> long {
            Call("screen " + std::to_string(room) + " " + std::to_string(presenter) + " " + Hex(w));
            return 0;
        },
        [](void*, uint32_t user, HWND) -> long { Call("addvideo " + std::to_string(user)); return 1; },
        [](void*, uint32_t user) -> long { Call("delvideo " + std::to_string(user)); return 1; },
        [](void*, int s) -> long { Call("send " + std::to_string(s)); return 0; },
        [](void*, int w, int h, int k) -> long {
            Call("enc " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(k));
            return 1;
        },
        [](void*, int v) -> long { Call("micvol " + std::to_string(v)); return 0; },
        [](void*, int v) -> long { Call("spkvol " + std::to_string(v)); return 0; },
        [](void*, int, uint32_t) -> long { return 0; },
        [](void*) -> long { return g_fake.level; },
        [](void*, uint32_t) -> long { return g_fake.level; },
        [](void*, int i) -> long { Call("mic " + std::to_string(i)); return 0; },
        [](void*, int i) -> long { Call("speaker " + std::to_string(i)); return 0; },
        [](void*, SonviaDeviceNames) -> long { return 0; },
        [](void*, SonviaDeviceNames n) -> long {
            // Fills the first character of the first name, so the session must pass a real name
            // buffer and not null.
            n[0][0] = L'm';
            return g_fake.micCount;
        },
        [](void*, SonviaDeviceNames) -> long { return g_fake.speakerCount; },
        [](void*, int, HWND) -> long { return 0; },
        [](void*, int) -> long { return 0; },
        [](void*, const _AudioProcessParam* p) -> long {
            // Of the whole parameter block only the near echo level is recorded.
            Call("audio " + std::to_string(p->aecnear.level));
            return 0;
        },
    };
    return api;
}

// Made-up values, never used as real windows. They differ so that a mix-up of video, main and
// other window shows.
const HWND kVideoLive = reinterpret_cast<HWND>(0x1010);
const HWND kMainWnd = reinterpret_cast<HWND>(0x2020);
const HWND kOther = reinterpret_cast<HWND>(0x3030);

class AvSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // g_fake is global, so without this reset the calls and answers of the previous test would
        // leak into the next.
        g_fake = Fake();
        // The context is a singleton that outlives a test. It is destroyed in a way that lets
        // GetInstance make a new one, so each test starts from default values plus those set
        // below.
        CSessionContext::DestroyInstance(CSessionContext::AfterDestroy::kRecreateOnUse);
        m_context = CSessionContext::GetInstance();
        ASSERT_NE(m_context, nullptr);
        // The numbers differ from one another where they reach the same join, so two swapped
        // arguments cannot pass unnoticed.
        m_context->m_self.m_userId = 4321;
        m_context->m_self.m_role = 1;
        m_context->m_room.m_roomId = 77;
        m_context->m_avSettings.m_micIndex = 1;
        m_context->m_avSettings.m_speakerIndex = 2;
        m_context->m_avSettings.m_cameraIndex = 3;
        m_context->m_mainWnd = kMainWnd;
        m_context->m_videoBitrate = 300;
    }
    void TearDown() override { CSessionContext::DestroyInstance(CSessionContext::AfterDestroy::kRecreateOnUse); }

    CSessionContext* m_context = nullptr;
};

// Presenters show their camera in "VideoLive" and take no notices; everyone
// else passes "VideoLive" as both video and notice window.
TEST_F(AvSessionTest, JoinWindowsFollowTheOwnRole)
{
    // Own roles and Sonvia's roles are different number sets: 3 and 128 join as 2, 2 and 133 as 3,
    // 1 as 4, and 130 as 0.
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
        g_fake = Fake();
        m_context->m_self.m_role = c.role;
        AvSession session(FakeApi());
        EXPECT_TRUE(session.JoinForRole(kVideoLive));
        EXPECT_EQ(g_fake.notify, c.notify);
        EXPECT_EQ(g_fake.video, c.video);
        EXPECT_EQ(g_fake.joinNotify, c.joinNotify);
        EXPECT_EQ(g_fake.avRole, c.avRole);
        // The session keeps the own role, not the one passed on: after a join as 128 it holds 128,
        // while Sonvia was given 2.
        EXPECT_EQ(session.m_role, c.role);
    }
}

TEST_F(AvSessionTest, JoinTakesTheSessionValuesAndDefaultsTheBitRate)
{
    ServerNodeRecord node;
    // On a little-endian machine this lies in memory as C0 A8 01 0A, that is 192, 168, 1, 10.
    node.m_ip = 0x0A01A8C0; // 192.168.1.10 in network order
    node.m_port = 7000;
    node.m_id = 9;
    // A bit rate not configured (0, or -1 without the key) means 240.
    const struct
    {
        // Anything not above zero falls back to 240, so -500 is treated like a missing value and
        // 500 goes through unchanged.
        int32_t configured;
        int32_t joined;
    } rates[] = {{0, 240}, {-1, 240}, {-500, 240}, {500, 500}};
    for (const auto& rate : rates) {
        SCOPED_TRACE(rate.configured);
        // Resets the log too, so the exact comparison of calls below sees this round's join alone.
        g_fake = Fake();
        m_context->m_videoBitrate = rate.configured;
        AvSession session(FakeApi());
        session.SetStreamServer(node);
        ASSERT_TRUE(session.Join(kVideoLive, nullptr, 640, 480));
        EXPECT_EQ(g_fake.kbps, rate.joined);
        EXPECT_EQ(session.m_bitRate, rate.joined);
        EXPECT_EQ(g_fake.userId, 4321u);
        EXPECT_EQ(g_fake.roomId, 77u);
        EXPECT_EQ(g_fake.ip, 0x0A01A8C0u);
        EXPECT_EQ(g_fake.port, 7000);
        EXPECT_EQ(g_fake.serverId, 9);
        EXPECT_EQ(g_fake.mic, 1);
        EXPECT_EQ(g_fake.speaker, 2);
        EXPECT_EQ(g_fake.camera, -1); // the camera is off until opened
        EXPECT_EQ(g_fake.width, 640);
        EXPECT_EQ(g_fake.height, 480);
        EXPECT_EQ(g_fake.fps, 15);
        EXPECT_EQ(g_fake.main, kMainWnd);
        // The order matters: the notice window is registered before the join, and the audio
        // settings are applied after it.
        EXPECT_EQ(g_fake.calls, (std::vector<std::string>{"notify " + Hex(kVideoLive) + " 1168", "join", "audio 3"}));
    }
    // The log also holds the lines of other joins, so the expected line is searched for, not
    // compared with the whole text. It comes from the rounds that joined at 240, and shows the
    // address in dotted form.
    const std::wstring path = CLogFile::GetInstance().GetPath();
    std::ifstream log(std::string(path.begin(), path.end()));
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("avSession: Room Join result = 0, RoomID = 77, IP = 192.168.1.10, Port = 7000, "
                              "UserID = 4321, bitrate= 240, join role=1"),
        std::string::npos);
}

TEST_F(AvSessionTest, JoinResultAndFailedCreation)
{
    {
        // A negative result from Sonvia makes Join answer false.
        g_fake.joinResult = -3;
        AvSession session(FakeApi());
        EXPECT_FALSE(session.Join(kVideoLive, nullptr, 640, 480));
        EXPECT_NE(session.m_handle, nullptr); // joined again later on the same handle
        g_fake.joinResult = 0;
        EXPECT_TRUE(session.Join(kVideoLive, nullptr, 640, 480));
        // The second Join used the handle of the first; a new one would have made this 2.
        EXPECT_EQ(g_fake.creates, 1);
    }
    // The session was never closed by hand, so this one close is the destructor's, at the end of
    // the block above.
    EXPECT_EQ(g_fake.closes, 1);

    g_fake = Fake();
    g_fake.createFails = true;
    AvSession session(FakeApi());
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
    EXPECT_EQ(session.CheckAudioDevices(), 0);
    EXPECT_FALSE(session.ChangeStreamcastModel({77, 1, 1}));
    EXPECT_FALSE(session.SetSpeakerVolume(50));
    EXPECT_FALSE(session.SetMicVolume(50));
    EXPECT_FALSE(session.SetSendState(10));
    EXPECT_FALSE(session.SetWindowSource(kOther));
    EXPECT_TRUE(g_fake.calls.empty());
    session.Close();
    // There was no handle to close, so Close must not reach the export.
    EXPECT_EQ(g_fake.closes, 0);
}

// The handle is closed once, by Close or by the destructor, never twice.
TEST_F(AvSessionTest, HandleIsClosedExactlyOnce)
{
    {
        AvSession session(FakeApi());
        ASSERT_TRUE(session.Join(kVideoLive, nullptr, 640, 480));
        session.Close();
        EXPECT_EQ(session.m_handle, nullptr);
        // The first Close cleared the handle, so this one, and the destructor after it, find
        // nothing to close.
        session.Close();
        EXPECT_FALSE(session.SetSendState(5));
    }
    EXPECT_EQ(g_fake.closes, 1);
}

TEST_F(AvSessionTest, VolumesAreClampedAndDoubledAndLevelsScaled)
{
    AvSession session(FakeApi());
    ASSERT_TRUE(session.Join(kVideoLive, nullptr, 640, 480));
    // Drops the entries the join left, so the first comparison below starts from an empty log.
    g_fake.calls.clear();
    const struct
    {
        int volume;
        // The volume is first limited to 0 to 100 and then doubled: 150 becomes 100 and is passed
        // as 200, -5 becomes 0.
        int passed;
    } volumes[] = {{150, 200}, {-5, 0}, {0, 0}, {50, 100}, {100, 200}};
    for (const auto& v : volumes) {
        EXPECT_TRUE(session.SetSpeakerVolume(v.volume));
        EXPECT_TRUE(session.SetMicVolume(v.volume));
        EXPECT_EQ(g_fake.calls, (std::vector<std::string>{"spkvol " + std::to_string(v.passed),
                                    "micvol " + std::to_string(v.passed)}))
            << v.volume;
        g_fake.calls.clear();
    }
    // Levels 0 to 9 are shown as level x 100 / 9.
    const struct
    {
        long level;
        // Whole-number division cuts off the rest: 4 x 100 / 9 is 44 and 8 x 100 / 9 is 88. A
        // negative level, Sonvia's failure answer, is shown as 0.
        int shown;
    } levels[] = {{0, 0}, {1, 11}, {4, 44}, {5, 55}, {8, 88}, {9, 100}, {-1, 0}};
    for (const auto& l : levels) {
        g_fake.level = l.level;
        EXPECT_EQ(session.GetSpeakerVolume(5), l.shown) << l.level;
        EXPECT_EQ(session.GetMicLevel(), l.shown) << l.level;
    }
}

TEST_F(AvSessionTest, DeviceCheckStreamcastAndSources)
{
    m_context->m_self.m_role = 3;
    AvSession session(FakeApi());
    ASSERT_TRUE(session.JoinForRole(kVideoLive));
    const struct
    {
        long mics;
        long speakers;
        // 1 means both kinds are present, -1 no microphone, -2 no speaker and 0 neither. A
        // negative count is taken as none, as in {-1, 3}.
        int result;
    } devices[] = {{2, 1, 1}, {0, 1, -1}, {-1, 3, -1}, {1, 0, -2}, {0, 0, 0}};
    for (const auto& d : devices) {
        g_fake.micCount = d.mics;
        g_fake.speakerCount = d.speakers;
        EXPECT_EQ(session.CheckAudioDevices(), d.result) << d.mics << "/" << d.speakers;
    }

    g_fake.calls.clear();
    // The two requests must give opposite pairs: "streamcast 4 2" for this one and "streamcast 2
    // 4" for the next.
    EXPECT_TRUE(session.ChangeStreamcastModel({77, 1, 0}));
    EXPECT_TRUE(session.ChangeStreamcastModel({77, 0, 2}));
    // Takes no window: the one given to the join is remembered and used. The index 3 comes from
    // the context's settings.
    EXPECT_TRUE(session.OpenCamera());           // camera 3, then shown in the own video window
    EXPECT_TRUE(session.SetCamera(true, kOther)); // shown in the given window
    EXPECT_TRUE(session.SetCamera(false, kOther)); // off: the camera call alone
    EXPECT_TRUE(session.SetScreenWindow(kVideoLive));
    EXPECT_TRUE(session.SetWindowSource(kOther));
    EXPECT_TRUE(session.AdjustVideoEncoder(320, 240, 75));
    // One comparison over all calls also proves that nothing extra was sent, such as a "screen"
    // call after the camera was switched off.
    EXPECT_EQ(g_fake.calls, (std::vector<std::string>{
                                "streamcast 4 2",
                                "streamcast 2 4",
                                "camera 3",
                                "screen 77 1 " + Hex(kVideoLive),
                                "camera 3",
                                "screen 77 1 " + Hex(kOther),
                                "camera -1",
                                "screen 77 1 " + Hex(kVideoLive),
                                "wndsource " + Hex(kOther) + " 5 4 5,27,5,5",
                                "enc 320x240 75",
                            }));
    // Left by SetCamera(false); the window and encoder calls after it must not turn the camera on
    // again.
    EXPECT_EQ(session.m_cameraOn, 0);
    EXPECT_EQ(session.m_cameraIndex, -1);
}

// A window that takes posts and keeps nothing.
class SilentWindow : public platform::IMessageTarget
{
public:
    // Registering yields a real window handle that posts can be delivered to, unlike the made-up
    // values above. It is valid until the destructor unregisters it.
    SilentWindow() : m_hwnd(platform::RegisterMessageTarget(this)) {}
    ~SilentWindow() override { platform::UnregisterMessageTarget(m_hwnd); }
    bool Post(HWND, UINT, WPARAM, LPARAM) override { return true; }
    HWND m_hwnd;
};

// The same session on Sonvia itself: a student's join with the test tone.
TEST_F(AvSessionTest, OnTheLibraryAStudentJoinsAndSeesTheMicrophoneLevel)
{
    // Declared before the session and so destroyed after it: the window is still registered while
    // the session shuts down.
    SilentWindow videoLive;
    // Without a table argument the session works on the real library.
    AvSession session;
    ASSERT_TRUE(session.JoinForRole(videoLive.m_hwnd));
    EXPECT_EQ(session.CheckAudioDevices(), 1);
    EXPECT_TRUE(session.SetMicVolume(50)); // passed as 100: the tone as captured
    EXPECT_TRUE(session.SetSpeakerVolume(150));
    EXPECT_TRUE(session.SetScreenWindow(videoLive.m_hwnd));
    // 7 is refused and the session stays usable, as the change to 3 right after shows.
    EXPECT_FALSE(session.ChangeRole(7));
    EXPECT_TRUE(session.ChangeRole(3));
    // The tone's peak is 0.3 of full scale: level 2, shown as 22.
    int shown = 0;
    // The level appears only once captured sound has been measured, so it is polled for up to five
    // seconds and the loop ends at the first match. Level 2 gives 2 x 100 / 9 = 22.
    for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
        if ((shown = session.GetMicLevel()) == 22)
            break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(shown, 22);
    // Nobody has joined as user 9 in this test, so there is no level to show.
    EXPECT_EQ(session.GetSpeakerVolume(9), 0);
    session.Close();
    EXPECT_EQ(session.m_handle, nullptr);
}

} // namespace
