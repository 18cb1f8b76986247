// Two and three Sonvia sessions in one room on the loopback stream relay, on
// the built video library with its test cameras and a stand-in sound library
// whose microphones play a chosen tone and whose speakers keep what they
// played: pictures reach the main-video window, sound is heard at its
// frequency, only teacher and speakers send, a window source sends that
// window, the encoder values change the sent size, a change of node keeps
// the video, and strangers are not heard.
#include "media/common/MediaLog.h"
#include "sonvia/Sonvia.h"
#include "sonvia/StreamPacket.h"
#include "sonvia/StreamTransport.h"
#include "testing/streamrelay/PeerStreamNode.h"
#include "testing/streamrelay/StreamRelay.h"
#include "tests/media/video/LensioTestSupport.h"
#include "tests/client/protocol/PeerFixture.h"
#include "tests/support/Watchdog.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/stat.h>
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

lensiotest::TestMedia g_media;

constexpr uint32_t kRoom = 77;
constexpr uint32_t kTeacher = 1;
constexpr uint32_t kStudent = 2;
constexpr uint32_t kListener = 3;
constexpr uint32_t kLoopback = 0x0100007F; // 127.0.0.1 in network order
constexpr int kWidth = 320;
constexpr int kHeight = 240;
// Waits that end with their event; a test's watchdog ends one that never comes.
constexpr int kUntilTheWatchdogMs = 3600 * 1000;

// The stand-in sound library's own calls, from the copy Sonvia loads.
struct FakeSound
{
    FakeSound()
    {
        lib = dlopen(KIRAVO_TRANSPORT_DIR "/libTunvex.so", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return;
        setTone = reinterpret_cast<void (*)(int)>(dlsym(lib, "FakeTunvex_SetNextTone"));
        lastPlayback = reinterpret_cast<int (*)()>(dlsym(lib, "FakeTunvex_LastPlayback"));
        played = reinterpret_cast<size_t (*)(int, int16_t*, size_t)>(dlsym(lib, "FakeTunvex_Played"));
        playing = reinterpret_cast<bool (*)(int)>(dlsym(lib, "FakeTunvex_Playing"));
        forgetPlayed = reinterpret_cast<void (*)(int)>(dlsym(lib, "FakeTunvex_ForgetPlayed"));
        auto forgetCallers = reinterpret_cast<void (*)()>(dlsym(lib, "FakeTunvex_ForgetCallers"));
        if (forgetCallers)
            forgetCallers(); // the sessions of earlier tests are gone
    }
    ~FakeSound()
    {
        if (lib)
            dlclose(lib);
    }
    bool Ok() const { return setTone && lastPlayback && played && playing && forgetPlayed; }
    void* lib = nullptr;
    void (*setTone)(int) = nullptr;
    int (*lastPlayback)() = nullptr;
    size_t (*played)(int, int16_t*, size_t) = nullptr;
    bool (*playing)(int) = nullptr;
    void (*forgetPlayed)(int) = nullptr;
};

// Frequency of a mostly tonal signal from its rising zero crossings.
double MeasureHz(const std::vector<int16_t>& pcm, int rate)
{
    int first = -1;
    int last = -1;
    int crossings = 0;
    for (size_t i = 1; i < pcm.size(); ++i) {
        if (pcm[i - 1] < 0 && pcm[i] >= 0) {
            if (first < 0)
                first = static_cast<int>(i);
            last = static_cast<int>(i);
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    return (crossings - 1) * static_cast<double>(rate) / (last - first);
}

struct Rgb
{
    int r, g, b;
};

bool Near(uint32_t argb, Rgb want, int tolerance = 48)
{
    return std::abs(lensiotest::Red(argb) - want.r) <= tolerance &&
           std::abs(lensiotest::Green(argb) - want.g) <= tolerance &&
           std::abs(lensiotest::Blue(argb) - want.b) <= tolerance;
}

class SonviaTransportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sound.Ok());
        node = relay.AddNode(kLoopback);
        ASSERT_NE(node, 0);
        for (uint32_t user : {kTeacher, kStudent, kListener})
            relay.AddMember(kRoom, user);
        ASSERT_TRUE(relay.Start());
    }

    void TearDown() override
    {
        for (void*& h : handles)
            Sonvia_Close(h);
        relay.Stop();
    }

    // A window of the test's size, shown.
    HWND MakeWindow(lensiotest::PlainWindow& window)
    {
        return window.Create(nullptr, L"sonvia", WS_POPUP | WS_VISIBLE, 0, 0, 0, kWidth, kHeight);
    }

    // Several such windows; false at the first that cannot be made.
    template <typename... Windows>
    bool MakeWindows(Windows&... windows)
    {
        return (MakeWindow(windows) && ...);
    }

    // Joins a new session; camera -1 for none. The microphone plays toneHz.
    void* Join(uint32_t user, uint8_t avRole, int camera, HWND window, int toneHz = 0, uint16_t port = 0)
    {
        void* h = Sonvia_Create();
        EXPECT_NE(h, nullptr);
        sound.setTone(toneHz);
        long joined = Sonvia_Room_Join(h, user, avRole, kRoom, kLoopback, port ? port : node, 2, 0, 0, camera,
            avRole == 2 ? window : nullptr, avRole == 2 ? nullptr : window, kWidth, kHeight, 15, 240, nullptr);
        EXPECT_EQ(joined, 0);
        handles.push_back(h);
        return h;
    }

    // Waits until the relay has taken more media of the kind from the user.
    // On a loaded machine a coder's start takes its time: kUntilTheWatchdogMs
    // waits for the packets themselves, the test's watchdog being the limit.
    bool Flowing(uint32_t user, uint8_t kind, int ms = 4000)
    {
        uint64_t before = relay.MediaFrom(user, kind);
        return lensiotest::PumpUntil([&] { return relay.MediaFrom(user, kind) > before + 2; }, ms);
    }

    // True once the user has sent nothing for 400 ms (packets already on
    // their way may come first); the test's watchdog ends a user who goes on.
    bool Silent(uint32_t user)
    {
        for (;;) {
            uint64_t video = relay.MediaFrom(user, 2);
            uint64_t audio = relay.MediaFrom(user, 3);
            lensiotest::PumpUntil([] { return false; }, 400);
            if (relay.MediaFrom(user, 2) == video && relay.MediaFrom(user, 3) == audio)
                return true;
        }
    }

    FakeSound sound;
    streamrelay::CStreamRelay relay;
    uint16_t node = 0;
    std::vector<void*> handles;
};

// The test camera's SMPTE bars in the top two thirds: white, yellow, cyan,
// green, magenta, red, blue, each a seventh of the width.
const Rgb kBars[] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0}, {255, 0, 255}, {255, 0, 0},
    {0, 0, 255}};

bool ShowsBars(HWND window)
{
    std::vector<uint32_t> argb;
    int w = 0;
    int h = 0;
    if (!platform::ui::GrabWindowPixels(window, 1.0, &argb, &w, &h) || w < 70 || h < 30)
        return false;
    for (int i = 0; i < 7; ++i)
        if (!Near(argb[static_cast<size_t>(h / 3) * w + (2 * i + 1) * w / 14], kBars[i]))
            return false;
    return true;
}

TEST_F(SonviaTransportTest, TeacherCameraReachesTheStudentsMainVideoAndTheAudienceSendsNothing)
{
    lensiotest::Watchdog watchdog(30);
    lensiotest::PlainWindow teacherLive;
    lensiotest::PlainWindow studentLive;
    ASSERT_TRUE(MakeWindows(teacherLive, studentLive));
    Join(kTeacher, 2, 0, teacherLive.GetHWND());
    Join(kStudent, 4, -1, studentLive.GetHWND(), 500);

    EXPECT_TRUE(lensiotest::PumpUntil([&] { return ShowsBars(studentLive.GetHWND()); }, 8000));
    EXPECT_TRUE(platform::ui::SaveWindowPng(studentLive.GetHWND(), KIRAVO_TEST_OUTPUT "/TransportStudentLive.png"));
    EXPECT_GT(relay.MediaFrom(kTeacher, 2), 0u);
    EXPECT_GT(relay.MediaFrom(kTeacher, 3), 0u);
    // The audience's microphone runs (its level shows, once its first block
    // came, which may be after the picture) but nothing leaves.
    EXPECT_TRUE(lensiotest::PumpUntil([&] { return Sonvia_GetSpeechMicVolume(handles[1]) > 0; }, 5000));
    EXPECT_EQ(relay.MediaFrom(kStudent, 2), 0u);
    EXPECT_EQ(relay.MediaFrom(kStudent, 3), 0u);
}

TEST_F(SonviaTransportTest, SpeakerIsHeardAtItsFrequencyAndSeenInItsWindowByTheTeacher)
{
    lensiotest::Watchdog watchdog(30);
    lensiotest::PlainWindow teacherLive;
    lensiotest::PlainWindow studentLive;
    lensiotest::PlainWindow conversation;
    ASSERT_TRUE(MakeWindows(teacherLive, studentLive, conversation));
    void* teacher = Join(kTeacher, 2, -1, teacherLive.GetHWND());
    int teacherSpeaker = sound.lastPlayback();
    Join(kStudent, 3, 1, studentLive.GetHWND(), 600); // the plain red camera

    std::vector<int16_t> heard(8000);
    // Half a second that is all tone: the newest samples, once sound has arrived.
    auto allTone = [&] {
        size_t n = sound.played(teacherSpeaker, heard.data(), heard.size());
        if (n < heard.size())
            return false;
        for (size_t i = 0; i < n; i += 160) {
            int peak = 0;
            for (size_t j = i; j < i + 160 && j < n; ++j)
                peak = std::max(peak, std::abs(static_cast<int>(heard[j])));
            if (peak < 2000)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(lensiotest::PumpUntil(allTone, 8000));
    EXPECT_NEAR(MeasureHz(heard, 16000), 600.0, 12.0);
    // The meter of that user shows the sound as played.
    EXPECT_TRUE(lensiotest::PumpUntil([&] { return Sonvia_GetSpeechSpeakerVolume(teacher, kStudent) > 0; }, 2000));
    EXPECT_EQ(Sonvia_GetSpeechSpeakerVolume(teacher, kListener), 0);
    // The speaker's camera in the conversation's window, also when the
    // teacher's own sent size changed after the speaker's stream began.
    ASSERT_TRUE(lensiotest::PumpUntil([&] { return relay.MediaFrom(kStudent, 2) > 5; }, 5000));
    ASSERT_EQ(Sonvia_AdjVideoEncParam(teacher, 160, 120, 60), 1);
    ASSERT_EQ(Sonvia_AddParticipantVideo(teacher, kStudent, conversation.GetHWND()), 1);
    EXPECT_TRUE(lensiotest::PumpUntil([&] {
        return Near(platform::ui::GetWindowPixel(conversation.GetHWND(), kWidth / 2, kHeight / 2), {255, 0, 0}, 60);
    }, 8000));
    // That user's playback volume 0 silences only what the teacher hears of it.
    ASSERT_EQ(Sonvia_SetSpeechSpeakerVolume(teacher, 0, kStudent), 0);
    EXPECT_TRUE(lensiotest::PumpUntil([&] {
        size_t n = sound.played(teacherSpeaker, heard.data(), 1600);
        return n == 1600 && std::all_of(heard.begin(), heard.begin() + 1600, [](int16_t v) { return v == 0; });
    }, 3000));
    EXPECT_EQ(Sonvia_DelParticipantVideo(teacher, kStudent), 1);
}

// 10 ms pieces of what one speaker was given in which the tone sounds.
size_t TonePieces(FakeSound& sound, int speaker)
{
    std::vector<int16_t> heard(160000);
    heard.resize(sound.played(speaker, heard.data(), heard.size()));
    size_t pieces = 0;
    for (size_t i = 0; i + 160 <= heard.size(); i += 160)
        pieces += std::any_of(heard.begin() + static_cast<long>(i), heard.begin() + static_cast<long>(i) + 160,
                      [](int16_t v) { return std::abs(v) > 2000; }) ? 1 : 0;
    return pieces;
}

TEST_F(SonviaTransportTest, TheSpeakerPlaysOnlyWhileSomebodyIsHeardAndMissesNoneOfIt)
{
    lensiotest::Watchdog watchdog(90);
    lensiotest::PlainWindow teacherLive;
    lensiotest::PlainWindow listenerLive;
    ASSERT_TRUE(MakeWindows(teacherLive, listenerLive));
    Join(kListener, 4, -1, listenerLive.GetHWND());
    const int listenerSpeaker = sound.lastPlayback();
    // Nobody sends: no silence is played.
    lensiotest::PumpUntil([] { return false; }, 1000);
    EXPECT_FALSE(sound.playing(listenerSpeaker));

    void* teacher = Join(kTeacher, 2, -1, teacherLive.GetHWND(), 500);
    ASSERT_TRUE(Flowing(kTeacher, 3, kUntilTheWatchdogMs));
    ASSERT_TRUE(lensiotest::PumpUntil([&] { return TonePieces(sound, listenerSpeaker) > 20; }, 8000));
    EXPECT_TRUE(sound.playing(listenerSpeaker));

    // Each pause closes the speaker within a couple of seconds; each start
    // after it is heard whole, from its first packet.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(Sonvia_SetSendState(teacher, 5), 0);
        ASSERT_TRUE(Silent(kTeacher));
        EXPECT_TRUE(lensiotest::PumpUntil([&] { return !sound.playing(listenerSpeaker); }, 3500));
        sound.forgetPlayed(listenerSpeaker);
        const uint64_t before = relay.MediaFrom(kTeacher, 3);
        ASSERT_EQ(Sonvia_SetSendState(teacher, 10), 0);
        ASSERT_TRUE(lensiotest::PumpUntil([&] { return relay.MediaFrom(kTeacher, 3) >= before + 25; },
            kUntilTheWatchdogMs));
        ASSERT_EQ(Sonvia_SetSendState(teacher, 5), 0);
        ASSERT_TRUE(Silent(kTeacher));
        const uint64_t packets = relay.MediaFrom(kTeacher, 3) - before;
        // Closed again: all that came has been played.
        EXPECT_TRUE(lensiotest::PumpUntil([&] { return !sound.playing(listenerSpeaker); }, 3500));
        const size_t pieces = TonePieces(sound, listenerSpeaker);
        std::printf("%llu packets sent, %zu ms of tone heard\n", static_cast<unsigned long long>(packets),
            pieces * 10);
        // 20 ms a packet. The receiving chain takes some 100 ms to follow a
        // new coder's stream, also when the speaker plays all along.
        EXPECT_GE(pieces + 12, 2 * packets);
        ASSERT_EQ(Sonvia_SetSendState(teacher, 10), 0);
    }
}

// Root mean square of the newest half second one speaker was given; -1
// before that much has been played, or, with `whole`, while some 10 ms of it
// are still quiet (the sound has not yet filled it).
double HeardRms(FakeSound& sound, int speaker, bool whole = false)
{
    std::vector<int16_t> heard(8000);
    if (sound.played(speaker, heard.data(), heard.size()) < heard.size())
        return -1;
    for (size_t i = 0; whole && i < heard.size(); i += 160)
        if (std::none_of(heard.begin() + static_cast<long>(i), heard.begin() + static_cast<long>(i) + 160,
                [](int16_t v) { return std::abs(v) > 1000; }))
            return -1;
    double sum = 0;
    for (int16_t v : heard)
        sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(heard.size()));
}

// Settings with the given pairs on at their top level and everything else off.
_AudioProcessParam Processing(bool nsNear, bool nsFar)
{
    _AudioProcessParam p{};
    p.nsnear = {nsNear, {}, 4};
    p.nsfar = {nsFar, {}, 4};
    return p;
}

TEST_F(SonviaTransportTest, NoiseSuppressionActsOnARunningSessionWithoutANewJoin)
{
    lensiotest::Watchdog watchdog(40);
    lensiotest::PlainWindow teacherLive;
    lensiotest::PlainWindow studentLive;
    ASSERT_TRUE(MakeWindows(teacherLive, studentLive));
    void* teacher = Join(kTeacher, 2, -1, teacherLive.GetHWND());
    int teacherSpeaker = sound.lastPlayback();
    void* speaker = Join(kStudent, 3, -1, studentLive.GetHWND(), -1); // a microphone of white noise

    double plain = 0;
    ASSERT_TRUE(lensiotest::PumpUntil([&] { return (plain = HeardRms(sound, teacherSpeaker, true)) > 0; }, 8000));
    // Each step, in order, and whether the teacher hears the noise lowered.
    struct Step
    {
        const char* what;
        void* session;
        _AudioProcessParam param;
        bool lowered;
    };
    const Step steps[] = {
        {"the speaker's microphone suppresses noise", speaker, Processing(true, false), true},
        {"the speaker switches it off", speaker, Processing(false, false), false},
        {"the teacher's playback suppresses noise", teacher, Processing(false, true), true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_EQ(Sonvia_SetAudioProcess(step.session, &step.param), 0);
        double now = 0;
        EXPECT_TRUE(lensiotest::PumpUntil([&] {
            now = HeardRms(sound, teacherSpeaker);
            return step.lowered ? now < plain / 4 : now > plain / 2;
        }, 5000)) << "heard " << now << ", unprocessed " << plain;
        std::printf("%s: %.0f -> %.0f\n", step.what, plain, now);
    }
    // Sound still arrives all along: the speaker was never joined again.
    EXPECT_TRUE(Flowing(kStudent, 3));
}

// The engine's element taken out of GStreamer's registry, as on a machine
// without it: the speaker's sound is still sent and heard.
TEST_F(SonviaTransportTest, WithoutTheProcessingEngineSoundIsStillSent)
{
    lensiotest::Watchdog watchdog(30);
    gst_init(nullptr, nullptr);
    GstRegistry* registry = gst_registry_get();
    GstPluginFeature* dsp = gst_registry_lookup_feature(registry, "webrtcdsp");
    ASSERT_NE(dsp, nullptr);
    gst_registry_remove_feature(registry, dsp);
    struct Restore
    {
        GstRegistry* registry;
        GstPluginFeature* dsp;
        ~Restore()
        {
            gst_registry_add_feature(registry, dsp);
            gst_object_unref(dsp);
        }
    } restore{registry, dsp};

    lensiotest::PlainWindow teacherLive;
    lensiotest::PlainWindow studentLive;
    ASSERT_TRUE(MakeWindows(teacherLive, studentLive));
    void* teacher = Join(kTeacher, 2, -1, teacherLive.GetHWND());
    int teacherSpeaker = sound.lastPlayback();
    void* speaker = Join(kStudent, 3, -1, studentLive.GetHWND(), 600);
    _AudioProcessParam all{{1, {}, 2}, {1, {}, 2}, {1, {}, 3}, {1, {}, 2}, {1, {}, 3}};
    EXPECT_EQ(Sonvia_SetAudioProcess(speaker, &all), 0);
    EXPECT_EQ(Sonvia_SetAudioProcess(teacher, &all), 0);

    std::vector<int16_t> heard(4000);
    EXPECT_TRUE(lensiotest::PumpUntil([&] {
        return sound.played(teacherSpeaker, heard.data(), heard.size()) == heard.size() &&
               std::abs(MeasureHz(heard, 16000) - 600.0) < 12.0;
    }, 8000));
    EXPECT_TRUE(Flowing(kStudent, 3));
}

TEST_F(SonviaTransportTest, SendingFollowsRoleAndSendState)
{
    lensiotest::Watchdog watchdog(100);
    lensiotest::PlainWindow live;
    ASSERT_TRUE(MakeWindow(live));
    void* speaker = Join(kStudent, 3, 1, live.GetHWND(), 500);
    ASSERT_TRUE(Flowing(kStudent, 3, kUntilTheWatchdogMs));
    ASSERT_TRUE(Flowing(kStudent, 2, kUntilTheWatchdogMs));

    // Each step, in order, and whether the speaker sends afterwards.
    struct Step
    {
        const char* what;
        long (*call)(void*);
        bool sends;
    };
    const Step steps[] = {
        {"send state 5", [](void* h) { return Sonvia_SetSendState(h, 5); }, false},
        {"send state 10", [](void* h) { return Sonvia_SetSendState(h, 10); }, true},
        {"conversation ended: audience", [](void* h) { return Sonvia_Room_ChangeRole(h, 4); }, false},
        {"invited again: speaker", [](void* h) { return Sonvia_Room_ChangeRole(h, 3); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_GE(step.call(speaker), 0);
        if (step.sends) {
            EXPECT_TRUE(Flowing(kStudent, 3, kUntilTheWatchdogMs));
            EXPECT_TRUE(Flowing(kStudent, 2, kUntilTheWatchdogMs));
        } else {
            EXPECT_TRUE(Silent(kStudent));
        }
    }
}

TEST_F(SonviaTransportTest, WindowSourceSendsTheWindowsInterior)
{
    lensiotest::Watchdog watchdog(30);
    lensiotest::PlainWindow teacherLive;
    lensiotest::PlainWindow studentLive;
    lensiotest::PlainWindow shared;
    ASSERT_TRUE(MakeWindows(teacherLive, studentLive));
    // A frame whose border (the insets) is red and whose interior is green.
    const int w = 330;
    const int h = 272;
    ASSERT_TRUE(shared.Create(nullptr, L"shared", WS_POPUP | WS_VISIBLE, WS_EX_LAYERED, 0, 0, w, h));
    std::vector<uint32_t> picture(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture[static_cast<size_t>(y) * w + x] =
                (x < 5 || x >= w - 5 || y < 27 || y >= h - 5) ? 0xFFFF0000u : 0xFF00C000u;
    ASSERT_TRUE(UpdateLayeredWindowBits(shared.GetHWND(), 0, 0, w, h, picture.data()));

    void* teacher = Join(kTeacher, 2, 0, teacherLive.GetHWND());
    Join(kStudent, 4, -1, studentLive.GetHWND());
    ASSERT_TRUE(lensiotest::PumpUntil([&] { return ShowsBars(studentLive.GetHWND()); }, 8000));

    RECT insets{5, 27, 5, 5};
    ASSERT_EQ(Sonvia_ChangeSource2Wnd(teacher, shared.GetHWND(), 5, 4, &insets), 0);
    auto allGreen = [&] {
        std::vector<uint32_t> argb;
        int gw = 0;
        int gh = 0;
        if (!platform::ui::GrabWindowPixels(studentLive.GetHWND(), 1.0, &argb, &gw, &gh) || gw < 8 || gh < 8)
            return false;
        // Corners and centre: the border was cut away.
        for (auto [x, y] : {std::pair{3, 3}, {gw - 4, 3}, {3, gh - 4}, {gw - 4, gh - 4}, {gw / 2, gh / 2}})
            if (!Near(argb[static_cast<size_t>(y) * gw + x], {0, 192, 0}))
                return false;
        return true;
    };
    EXPECT_TRUE(lensiotest::PumpUntil(allGreen, 8000));
    EXPECT_TRUE(platform::ui::SaveWindowPng(studentLive.GetHWND(), KIRAVO_TEST_OUTPUT "/TransportWindowSource.png"));

    // Back to the camera.
    ASSERT_EQ(Sonvia_ChangeSource2Camera(teacher, 0), 0);
    EXPECT_TRUE(lensiotest::PumpUntil([&] { return ShowsBars(studentLive.GetHWND()); }, 8000));
}

TEST_F(SonviaTransportTest, StreamServerChangeKeepsTheVideoFlowing)
{
    // Each wait ends with its picture; on a loaded machine the coders' start
    // and the move between nodes take their time, and the watchdog ends a
    // picture that never comes.
    lensiotest::Watchdog watchdog(90);
    uint16_t second = relay.AddNode(kLoopback);
    ASSERT_NE(second, 0);
    lensiotest::PlainWindow teacherLive;
    lensiotest::PlainWindow studentLive;
    ASSERT_TRUE(MakeWindows(teacherLive, studentLive));
    void* teacher = Join(kTeacher, 2, 1, teacherLive.GetHWND()); // the plain red camera
    void* student = Join(kStudent, 4, -1, studentLive.GetHWND());
    auto red = [&] { return Near(platform::ui::GetWindowPixel(studentLive.GetHWND(), kWidth / 2, kHeight / 2),
                         {255, 0, 0}, 60); };
    ASSERT_TRUE(lensiotest::PumpUntil(red, kUntilTheWatchdogMs));

    // Both move to the second node; the video goes on without a new join.
    EXPECT_EQ(Sonvia_ChangeStreamServer(teacher, kLoopback, second, 3), 1);
    EXPECT_EQ(Sonvia_ChangeStreamServer(student, kLoopback, second, 3), 1);
    EXPECT_TRUE(lensiotest::PumpUntil([&] {
        return relay.IsOnNode(kRoom, kTeacher, second) && relay.IsOnNode(kRoom, kStudent, second);
    }, kUntilTheWatchdogMs));
    // New pictures come through the second node: the teacher turns to the bars.
    ASSERT_EQ(Sonvia_ChangeSource2Camera(teacher, 0), 0);
    EXPECT_TRUE(lensiotest::PumpUntil([&] { return ShowsBars(studentLive.GetHWND()); }, kUntilTheWatchdogMs));
}

// Raw datagrams at the node, as a stranger or a forger would send them.
TEST_F(SonviaTransportTest, PacketsFromOutsideTheRoomAreDropped)
{
    lensiotest::Watchdog watchdog(30);
    lensiotest::PlainWindow studentLive;
    ASSERT_TRUE(MakeWindow(studentLive));
    Join(kStudent, 4, -1, studentLive.GetHWND());
    ASSERT_TRUE(lensiotest::PumpUntil([&] { return relay.IsOnNode(kRoom, kStudent, node); }, 3000));

    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = kLoopback;
    to.sin_port = htons(node);
    auto send = [&](sonvia::StreamKind kind, uint32_t room, uint32_t sender) {
        uint8_t datagram[64] = {};
        sonvia::WriteStreamHeader(datagram, {kind, room, sender, 2});
        size_t size = kind == sonvia::StreamKind::kHello ? sonvia::kStreamHeaderSize : sizeof(datagram);
        sendto(sock, datagram, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    };
    // A user of no room, a member of another room, and a member's id from
    // another address than the one that said hello.
    const struct
    {
        uint32_t room;
        uint32_t sender;
    } strangers[] = {{kRoom, 99}, {kRoom + 1, kTeacher}, {kRoom, kListener}};
    relay.AddMember(kRoom, kListener); // already a member; its hello comes from the test's socket below
    for (const auto& s : strangers) {
        if (s.sender == kListener)
            continue;
        send(sonvia::StreamKind::kHello, s.room, s.sender);
        send(sonvia::StreamKind::kVideo, s.room, s.sender);
    }
    // kStudent's id from the test's socket: the student said hello first.
    send(sonvia::StreamKind::kHello, kRoom, kStudent);
    send(sonvia::StreamKind::kVideo, kRoom, kStudent);
    EXPECT_TRUE(lensiotest::PumpUntil([&] { return relay.Refused() >= 6; }, 2000));
    EXPECT_EQ(relay.Forwarded(), 0u);
    EXPECT_EQ(relay.MediaFrom(99, 2) + relay.MediaFrom(kTeacher, 2) + relay.MediaFrom(kStudent, 2), 0u);
    close(sock);
}

// AddressSanitizer keeps freed memory aside for a while, so the resident
// size says nothing about growth in that build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSizeMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kResidentSizeMeaningful = false;
#else
constexpr bool kResidentSizeMeaningful = true;
#endif
#else
constexpr bool kResidentSizeMeaningful = true;
#endif

// /proc/self/status's "VmRSS:" in kB, and the threads of this process.
long ResidentKb()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1)
            break;
    std::fclose(f);
    return kb;
}

int ThreadCount()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

long FileSize(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// Members whose datagrams the test writes itself, all from one socket: each
// says hello for its id, then sends whatever body the test makes.
struct HandMadeMembers
{
    explicit HandMadeMembers(uint16_t node)
    {
        sock = socket(AF_INET, SOCK_DGRAM, 0);
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = kLoopback;
        to.sin_port = htons(node);
        // Nothing comes back that the test reads: forwarded media is dropped by the kernel.
        int small = 4096;
        setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    ~HandMadeMembers() { close(sock); }
    void Send(sonvia::StreamKind kind, uint32_t sender, const std::vector<uint8_t>& body) const
    {
        std::vector<uint8_t> datagram(sonvia::kStreamHeaderSize + body.size());
        sonvia::WriteStreamHeader(datagram.data(), {kind, kRoom, sender, 3});
        std::copy(body.begin(), body.end(), datagram.begin() + sonvia::kStreamHeaderSize);
        size_t size = kind == sonvia::StreamKind::kHello ? sonvia::kStreamHeaderSize : datagram.size();
        sendto(sock, datagram.data(), size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }
    void Hello(uint32_t sender) const { Send(sonvia::StreamKind::kHello, sender, {}); }
    int sock = -1;
    sockaddr_in to{};
};

// An RTP packet: 12-byte header, then the payload.
std::vector<uint8_t> Rtp(uint8_t payloadType, uint16_t sequence, uint32_t ssrc, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> p = {0x80, payloadType, static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence),
        0, 0, 0, 0, static_cast<uint8_t>(ssrc >> 24), static_cast<uint8_t>(ssrc >> 16), static_cast<uint8_t>(ssrc >> 8),
        static_cast<uint8_t>(ssrc)};
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

std::vector<uint8_t> Junk(std::minstd_rand& random, size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// How long the junk flood below lasts: KIRAVO_SONVIA_JUNK_SECONDS, 20 when
// unset (today's receiver grew 3 MB and wrote 110 KB of log in such a run's
// measured 15 s; set minutes for a long run).
int JunkSeconds()
{
    const char* text = std::getenv("KIRAVO_SONVIA_JUNK_SECONDS");
    int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 20;
}

// A member sends 300 hostile packets a second under a valid header: bodies of
// junk, VP8 with wild sequence numbers (a valid key frame first, then
// pictures of junk), and Opus of junk. The receiver's memory and log stay
// flat, and the teacher's picture still shows.
TEST_F(SonviaTransportTest, HostileStreamBodiesLeaveTheReceiverFlat)
{
    const int seconds = JunkSeconds();
    lensiotest::Watchdog watchdog(seconds + 60);
    lensiotest::PlainWindow teacherLive;
    lensiotest::PlainWindow studentLive;
    ASSERT_TRUE(MakeWindows(teacherLive, studentLive));
    Join(kTeacher, 2, 1, teacherLive.GetHWND()); // the plain red camera
    Join(kStudent, 4, -1, studentLive.GetHWND());
    auto red = [&] { return Near(platform::ui::GetWindowPixel(studentLive.GetHWND(), kWidth / 2, kHeight / 2),
                         {255, 0, 0}, 60); };
    ASSERT_TRUE(lensiotest::PumpUntil(red, 8000));

    HandMadeMembers hostile(node);
    hostile.Hello(kListener);
    ASSERT_TRUE(lensiotest::PumpUntil([&] { return relay.IsOnNode(kRoom, kListener, node); }, 3000));
    std::minstd_rand random(23);
    // A VP8 key frame start of 320x240 followed by junk.
    std::vector<uint8_t> keyFrame = {0x10, 0x50, 0x42, 0x00, 0x9D, 0x01, 0x2A, 0x40, 0x01, 0xF0, 0x00};
    auto keyJunk = Junk(random, 600);
    keyFrame.insert(keyFrame.end(), keyJunk.begin(), keyJunk.end());
    uint32_t packets = 0;
    auto flood = [&](int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            for (int i = 0; i < 3; ++i, ++packets) {
                switch (packets % 4) {
                case 0: // a valid header, a body of junk
                    hostile.Send(sonvia::StreamKind::kVideo, kListener, Junk(random, 200 + random() % 1000));
                    break;
                case 1: // VP8 at wild sequence numbers
                    hostile.Send(sonvia::StreamKind::kVideo, kListener,
                        Rtp(96, static_cast<uint16_t>(random()), 0x1234,
                            packets % 40 == 1 ? keyFrame : Junk(random, 300)));
                    break;
                case 2: // Opus of junk
                    hostile.Send(sonvia::StreamKind::kAudio, kListener,
                        Rtp(97, static_cast<uint16_t>(packets / 4), 0x5678, Junk(random, 40 + random() % 200)));
                    break;
                default: // a sound body of junk
                    hostile.Send(sonvia::StreamKind::kAudio, kListener, Junk(random, 12 + random() % 300));
                    break;
                }
            }
            lensiotest::PumpUntil([] { return false; }, 10); // 3 packets each 10 ms: 300 a second
        }
    };
    const std::string log = MediaLogPath("Sonvia");
    // A first stretch lets the decoders and their pools settle.
    flood(std::min(5000, seconds * 1000 / 3));
    long rss0 = ResidentKb();
    long log0 = FileSize(log);
    flood(seconds * 1000 - std::min(5000, seconds * 1000 / 3));
    long rss1 = ResidentKb();
    long log1 = FileSize(log);
    std::printf("%u hostile packets; resident %ld -> %ld kB, log %ld -> %ld bytes\n", packets, rss0, rss1, log0,
        log1);
    if (kResidentSizeMeaningful) {
        EXPECT_LT(rss1 - rss0, 2048) << "the receiver grew";
    }
    // A throttled line or two per stream in ten seconds; the log is written
    // in blocks of 4 KB.
    const long measuredSeconds = seconds - std::min(5000, seconds * 1000 / 3) / 1000;
    EXPECT_LT(log1 - log0, 4096 + 64 * measuredSeconds) << "the log grew";
    // The room's own stream is still seen: the teacher turns to the bars.
    ASSERT_EQ(Sonvia_ChangeSource2Camera(handles[0], 0), 0);
    EXPECT_TRUE(lensiotest::PumpUntil([&] { return ShowsBars(studentLive.GetHWND()); }, 8000));
}

// Ten new senders a second, each sending on: only the room's plausible size
// gets receive chains (the threads stay bounded), and a sender the client
// shows in a participant window still gets through when the room is full.
TEST_F(SonviaTransportTest, NewSenderIdsAreCappedAndKnownSendersComeFirst)
{
    lensiotest::Watchdog watchdog(60);
    constexpr uint32_t kSpeaker = 5;
    constexpr uint32_t kFirstStranger = 100;
    constexpr int kStrangers = 50;
    relay.AddMember(kRoom, kSpeaker);
    for (uint32_t id = kFirstStranger; id < kFirstStranger + kStrangers; ++id)
        relay.AddMember(kRoom, id);
    lensiotest::PlainWindow teacherLive;
    lensiotest::PlainWindow studentLive;
    lensiotest::PlainWindow conversation;
    ASSERT_TRUE(MakeWindows(teacherLive, studentLive, conversation));
    Join(kTeacher, 2, -1, teacherLive.GetHWND());
    void* student = Join(kStudent, 4, -1, studentLive.GetHWND());
    ASSERT_TRUE(lensiotest::PumpUntil([&] { return relay.IsOnNode(kRoom, kStudent, node); }, 3000));
    lensiotest::PumpUntil([] { return false; }, 500);
    const int before = ThreadCount();

    // Each stranger sends 20 ms of Opus (one CELT frame of silence) ten times a second.
    HandMadeMembers strangers(node);
    const std::vector<uint8_t> opus = {0xF8, 0xFF, 0xFE};
    std::vector<uint16_t> sequence(kStrangers, 0);
    int most = before;
    for (int tick = 0; tick < kStrangers; ++tick) { // one new stranger each 100 ms
        strangers.Hello(kFirstStranger + tick);
        for (int i = 0; i <= tick; ++i)
            strangers.Send(sonvia::StreamKind::kAudio, kFirstStranger + i,
                Rtp(97, sequence[i]++, 0x100 + i, opus));
        lensiotest::PumpUntil([] { return false; }, 100);
        most = std::max(most, ThreadCount());
    }
    std::printf("threads %d before, at most %d with %d new senders\n", before, most, kStrangers);
    EXPECT_LT(most - before, 80) << "receive chains without bound";

    // The client's own speaker, while the strangers keep the room full.
    ASSERT_EQ(Sonvia_AddParticipantVideo(student, kSpeaker, conversation.GetHWND()), 1);
    Join(kSpeaker, 3, 1, studentLive.GetHWND()); // the plain red camera
    bool red = false;
    for (int tick = 0; tick < 100 && !red; ++tick) {
        for (int i = 0; i < kStrangers; ++i)
            strangers.Send(sonvia::StreamKind::kAudio, kFirstStranger + i, Rtp(97, sequence[i]++, 0x100 + i, opus));
        red = lensiotest::PumpUntil([&] {
            return Near(platform::ui::GetWindowPixel(conversation.GetHWND(), kWidth / 2, kHeight / 2), {255, 0, 0},
                60);
        }, 100);
    }
    EXPECT_TRUE(red) << "the speaker in the conversation window";
    EXPECT_EQ(Sonvia_DelParticipantVideo(student, kSpeaker), 1);
}

// Two clients log in to the test peer, whose server list names the relay:
// the probing picks it, and a speaker is heard through it; a session of a
// user the registration server has not joined is not.
TEST(SonviaPeerTest, ClientsOfTheTestPeerHearEachOtherThroughItsStreamNode)
{
    lensiotest::Watchdog watchdog(30);
    FakeSound sound;
    ASSERT_TRUE(sound.Ok());
    testpeer::CTestPeer peer;
    ASSERT_TRUE(peer.Start());
    streamrelay::CStreamRelay relay;
    uint16_t node = streamrelay::ServeAsPeerStreamNode(relay, peer);
    ASSERT_NE(node, 0);
    ASSERT_TRUE(relay.Start());
    prototest::PeerClient teacherLogin(peer, 7);
    prototest::PeerClient studentLogin(peer, 8);
    for (prototest::PeerClient* c : {&teacherLogin, &studentLogin}) {
        c->Connect();
        ASSERT_EQ(c->Result(), std::make_pair(1L, 0L));
    }
    ASSERT_TRUE(peer.WaitForUsers(12, 2, 5000));
    ServerNodeRecord stream = studentLogin.ctx->GetStreamServerNode();
    ASSERT_EQ(stream.m_port, node);

    lensiotest::PlainWindow teacherLive;
    lensiotest::PlainWindow studentLive;
    ASSERT_TRUE(teacherLive.Create(nullptr, L"t", WS_POPUP | WS_VISIBLE, 0, 0, 0, kWidth, kHeight));
    ASSERT_TRUE(studentLive.Create(nullptr, L"s", WS_POPUP | WS_VISIBLE, 0, 0, 0, kWidth, kHeight));
    auto join = [&](uint32_t user, uint8_t role, HWND window, int tone) {
        void* h = Sonvia_Create();
        sound.setTone(tone);
        EXPECT_EQ(Sonvia_Room_Join(h, user, role, 12, stream.m_ip, stream.m_port, stream.m_id, 0, 0, -1,
                      role == 2 ? window : nullptr, role == 2 ? nullptr : window, kWidth, kHeight, 15, 240, nullptr),
            0);
        return h;
    };
    void* teacher = join(7, 2, teacherLive.GetHWND(), 0);
    int teacherSpeaker = sound.lastPlayback();
    void* student = join(8, 3, studentLive.GetHWND(), 700);
    void* stranger = join(9, 3, studentLive.GetHWND(), 300); // never logged in

    std::vector<int16_t> heard(4000);
    EXPECT_TRUE(lensiotest::PumpUntil([&] {
        return sound.played(teacherSpeaker, heard.data(), heard.size()) == heard.size() &&
               std::abs(MeasureHz(heard, 16000) - 700.0) < 12.0;
    }, 8000));
    EXPECT_GT(relay.MediaFrom(8, 3), 0u);
    EXPECT_EQ(relay.MediaFrom(9, 3), 0u);
    EXPECT_GT(relay.Refused(), 0u);
    for (void* h : {stranger, student, teacher})
        Sonvia_Close(h);
    relay.Stop();
    peer.Stop();
}

// The picture size of a VP8 key frame that starts in this RTP packet, read
// with the test's own code: 12-byte RTP header, the VP8 payload descriptor,
// then the frame tag, start code and the 14-bit width and height.
bool KeyFrameSize(const uint8_t* rtp, size_t size, int* width, int* height)
{
    if (size < 12 + 1 + 10 || (rtp[0] & 0x0F) != 0 || (rtp[0] & 0x10))
        return false; // CSRCs or an extension: not what the sender makes
    const uint8_t* p = rtp + 12;
    const uint8_t* end = rtp + size;
    uint8_t first = *p++;
    bool start = first & 0x10;
    if (first & 0x80) { // extension byte
        uint8_t x = *p++;
        if (x & 0x80)
            p += (*p & 0x80) ? 2 : 1; // picture id
        if (x & 0x40)
            ++p;
        if (x & 0x30)
            ++p;
    }
    if (!start || (first & 0x07) != 0 || end - p < 10)
        return false;
    if ((p[0] & 0x01) != 0 || p[3] != 0x9D || p[4] != 0x01 || p[5] != 0x2A)
        return false;
    *width = (p[6] | (p[7] << 8)) & 0x3FFF;
    *height = (p[8] | (p[9] << 8)) & 0x3FFF;
    return true;
}

TEST_F(SonviaTransportTest, EncoderParametersChangeTheSentPictureSize)
{
    lensiotest::Watchdog watchdog(30);
    lensiotest::PlainWindow teacherLive;
    ASSERT_TRUE(MakeWindow(teacherLive));
    void* teacher = Join(kTeacher, 2, 0, teacherLive.GetHWND());

    // The test listens as a member of the room.
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sock, 0);
    timeval timeout{0, 20000};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = kLoopback;
    to.sin_port = htons(node);
    uint8_t hello[16] = {'K', 'S', 1, 1, kRoom, 0, 0, 0, kListener, 0, 0, 0, 4, 0, 0, 0};
    auto nextKeyFrame = [&](int* w, int* h) {
        for (int tries = 0; tries < 400; ++tries) {
            sendto(sock, hello, sizeof(hello), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
            lensiotest::PumpUntil([] { return false; }, 1); // the window source and camera need the loop
            uint8_t datagram[2048];
            ssize_t got = recv(sock, datagram, sizeof(datagram), 0);
            if (got > 16 && datagram[3] == 2 && KeyFrameSize(datagram + 16, static_cast<size_t>(got) - 16, w, h))
                return true;
        }
        return false;
    };
    int w = 0;
    int h = 0;
    ASSERT_TRUE(nextKeyFrame(&w, &h));
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    EXPECT_EQ(Sonvia_AdjVideoEncParam(teacher, 160, 120, 100), 1);
    ASSERT_TRUE(nextKeyFrame(&w, &h));
    if (w == kWidth) { // one key frame of the old size may have been on its way
        ASSERT_TRUE(nextKeyFrame(&w, &h));
    }
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    close(sock);
}

} // namespace
