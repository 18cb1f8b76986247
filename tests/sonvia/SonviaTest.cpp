// Sonvia through its exports, beside a stand-in video library and the real
// audio library on the test sources: handle and argument checks, device
// lists, the video-size notice, camera and main-video windows, microphone
// level and volumes; and the playback mix on its own.
#include "sonvia/AudioMix.h"
#include "sonvia/Sonvia.h"

#include "platform/MessagePost.h"
#include "platform/ui/UIDefs.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <cwchar>
#include <dirent.h>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr UINT kNotifyMessage = WM_USER + 144;

struct Posted
{
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// A window that only records what is posted to it.
class RecordingWindow : public platform::IMessageTarget
{
public:
    RecordingWindow() : m_hwnd(platform::RegisterMessageTarget(this)) {}
    ~RecordingWindow() override { platform::UnregisterMessageTarget(m_hwnd); }
    bool Post(HWND, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_posted.push_back({msg, wParam, lParam});
        return true;
    }
    std::vector<Posted> Take()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::move(m_posted);
    }
    HWND Handle() const { return m_hwnd; }

private:
    HWND m_hwnd;
    std::mutex m_lock;
    std::vector<Posted> m_posted;
};

// The stand-in video library's record of calls since the last look.
std::string TakeLensioCalls()
{
    void* lib = dlopen(KIRAVO_FAKE_LENSIO, RTLD_NOW | RTLD_NOLOAD);
    if (!lib)
        return "<not loaded>";
    auto take = reinterpret_cast<const char* (*)()>(dlsym(lib, "FakeLensio_TakeCalls"));
    std::string calls = take ? take() : "<no record>";
    dlclose(lib);
    return calls;
}

std::string Ptr(HWND window)
{
    char text[32];
    snprintf(text, sizeof text, "%p", static_cast<void*>(window));
    return text;
}

class SonviaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_handle = Sonvia_Create();
        ASSERT_NE(m_handle, nullptr);
        TakeLensioCalls();
    }
    void TearDown() override
    {
        Sonvia_Close(m_handle);
        EXPECT_EQ(m_handle, nullptr);
    }

    // A teacher's join (AV role 2) with the camera given.
    long Join(int camera, HWND video, HWND notify, int width = 640, int height = 480)
    {
        return Sonvia_Room_Join(m_handle, 1001, 2, 77, 0x0100007F, 5000, 3, 0, 0, camera, video, notify, width,
            height, 15, 240, nullptr);
    }

    void* m_handle = nullptr;
};

TEST_F(SonviaTest, BadHandlesAreRefusedByEveryExport)
{
    void* closed = Sonvia_Create();
    void* closedCopy = closed;
    Sonvia_Close(closed);
    ASSERT_EQ(closed, nullptr);
    RecordingWindow window;
    SonviaDeviceNames names;
    _AudioProcessParam param{};
    RECT insets;
    int token = 0;
    // Null, closed and made-up handles, each against every export.
    for (void* bad : {static_cast<void*>(nullptr), closedCopy, static_cast<void*>(&token)}) {
        SCOPED_TRACE(bad);
        HWND w = window.Handle();
        const long results[] = {
            Sonvia_SetNotify(bad, w, kNotifyMessage),
            Sonvia_Room_Join(bad, 1, 2, 1, 1, 1, 1, 0, 0, -1, w, w, 640, 480, 15, 240, w),
            Sonvia_Room_ChangeRole(bad, 3),
            Sonvia_ChangeStreamServer(bad, 1, 1, 1),
            Sonvia_ChangeStreamcastModel(bad, 2, 4),
            Sonvia_ChangeSource2Camera(bad, 0),
            Sonvia_ChangeSource2Wnd(bad, w, 5, 4, &insets),
            Sonvia_ChangeScreenWnd(bad, 1, 1, w),
            Sonvia_AddParticipantVideo(bad, 5, w),
            Sonvia_DelParticipantVideo(bad, 5),
            Sonvia_SetSendState(bad, 10),
            Sonvia_AdjVideoEncParam(bad, 320, 240, 60),
            Sonvia_SetMicVolume(bad, 100),
            Sonvia_SetSpeakerVolume(bad, 100),
            Sonvia_SetSpeechSpeakerVolume(bad, 50, 5),
            Sonvia_GetSpeechMicVolume(bad),
            Sonvia_GetSpeechSpeakerVolume(bad, 5),
            Sonvia_ChangeMic(bad, 0),
            Sonvia_ChangeSpeaker(bad, 0),
            Sonvia_QueryCameras(bad, names),
            Sonvia_QueryAudioCapDevs(bad, names),
            Sonvia_QueryAudioPlayDevs(bad, names),
            Sonvia_VideoPreview(bad, 0, w),
            Sonvia_VideoShowPropertyPage(bad, 0),
            Sonvia_SetAudioProcess(bad, &param),
        };
        for (size_t i = 0; i < std::size(results); ++i)
            EXPECT_EQ(results[i], kSonviaBadHandle) << "export #" << i;
        void* copy = bad;
        Sonvia_Close(copy);
        EXPECT_EQ(copy, bad); // a bad handle is left as it is
    }
    EXPECT_EQ(TakeLensioCalls(), "");
}

TEST_F(SonviaTest, BadArgumentsAreRefused)
{
    RecordingWindow window;
    HWND w = window.Handle();
    HWND notWindow = reinterpret_cast<HWND>(0x7FFF0001);
    SonviaDeviceNames* noNames = nullptr;
    // Before the join: what needs a join says so.
    EXPECT_EQ(Sonvia_Room_ChangeRole(m_handle, 3), kSonviaFailed);
    EXPECT_EQ(Sonvia_ChangeStreamServer(m_handle, 1, 1, 1), kSonviaFailed);
    EXPECT_EQ(Sonvia_ChangeScreenWnd(m_handle, 77, 1, w), kSonviaFailed);
    ASSERT_EQ(Join(-1, w, w), 0);
    const struct
    {
        const char* what;
        long result;
        long expected;
    } cases[] = {
        {"notify: no window", Sonvia_SetNotify(m_handle, nullptr, kNotifyMessage), -1},
        {"notify: not a window", Sonvia_SetNotify(m_handle, notWindow, kNotifyMessage), -1},
        {"join: role 1", Sonvia_Room_Join(m_handle, 1, 1, 1, 1, 1, 1, 0, 0, -1, w, w, 640, 480, 15, 240, w), -2},
        {"join: width 0", Sonvia_Room_Join(m_handle, 1, 2, 1, 1, 1, 1, 0, 0, -1, w, w, 0, 480, 15, 240, w), -2},
        {"join: fps 0", Sonvia_Room_Join(m_handle, 1, 2, 1, 1, 1, 1, 0, 0, -1, w, w, 640, 480, 0, 240, w), -2},
        {"join: camera -2", Sonvia_Room_Join(m_handle, 1, 2, 1, 1, 1, 1, 0, 0, -2, w, w, 640, 480, 15, 240, w), -2},
        {"role 7", Sonvia_Room_ChangeRole(m_handle, 7), -2},
        {"server: no address", Sonvia_ChangeStreamServer(m_handle, 0, 5000, 1), -2},
        {"server: no port", Sonvia_ChangeStreamServer(m_handle, 1, 0, 1), -2},
        {"streamcast 3", Sonvia_ChangeStreamcastModel(m_handle, 3, 2), -2},
        {"camera -2", Sonvia_ChangeSource2Camera(m_handle, -2), -2},
        {"camera not there", Sonvia_ChangeSource2Camera(m_handle, 40), -2},
        {"window source: none", Sonvia_ChangeSource2Wnd(m_handle, notWindow, 5, 4, nullptr), -2},
        {"screen: other room", Sonvia_ChangeScreenWnd(m_handle, 78, 1, w), -2},
        {"screen: no window", Sonvia_ChangeScreenWnd(m_handle, 77, 1, nullptr), -2},
        {"video: user 0", Sonvia_AddParticipantVideo(m_handle, 0, w), -2},
        {"video: no window", Sonvia_AddParticipantVideo(m_handle, 5, nullptr), -2},
        {"video: remove unknown", Sonvia_DelParticipantVideo(m_handle, 5), -2},
        {"send state 7", Sonvia_SetSendState(m_handle, 7), -2},
        {"encoder: width 0", Sonvia_AdjVideoEncParam(m_handle, 0, 240, 60), -2},
        {"encoder: kbps 0", Sonvia_AdjVideoEncParam(m_handle, 320, 240, 0), -2},
        {"mic volume 201", Sonvia_SetMicVolume(m_handle, 201), -2},
        {"speaker volume -1", Sonvia_SetSpeakerVolume(m_handle, -1), -2},
        {"user volume 101", Sonvia_SetSpeechSpeakerVolume(m_handle, 101, 5), -2},
        {"user volume: user 0", Sonvia_SetSpeechSpeakerVolume(m_handle, 50, 0), -2},
        {"mic -1", Sonvia_ChangeMic(m_handle, -1), -2},
        {"speaker -1", Sonvia_ChangeSpeaker(m_handle, -1), -2},
        {"cameras: no array", Sonvia_QueryCameras(m_handle, *noNames), -2},
        {"mics: no array", Sonvia_QueryAudioCapDevs(m_handle, *noNames), -2},
        {"speakers: no array", Sonvia_QueryAudioPlayDevs(m_handle, *noNames), -2},
        {"preview: no window", Sonvia_VideoPreview(m_handle, 0, nullptr), -2},
        {"preview: camera -1", Sonvia_VideoPreview(m_handle, -1, w), -2},
        {"preview: camera not there", Sonvia_VideoPreview(m_handle, 40, w), -2},
        {"page: camera -1", Sonvia_VideoShowPropertyPage(m_handle, -1), -2},
        {"page: camera not there", Sonvia_VideoShowPropertyPage(m_handle, 40), -2},
        {"audio process: none", Sonvia_SetAudioProcess(m_handle, nullptr), -2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
    // The good forms of the same calls.
    EXPECT_EQ(Sonvia_Room_ChangeRole(m_handle, 3), 1);
    EXPECT_EQ(Sonvia_ChangeStreamServer(m_handle, 0x0200007F, 5001, 4), 1);
    EXPECT_EQ(Sonvia_ChangeStreamcastModel(m_handle, 4, 2), 0);
    EXPECT_EQ(Sonvia_AddParticipantVideo(m_handle, 5, w), 1);
    EXPECT_EQ(Sonvia_DelParticipantVideo(m_handle, 5), 1);
    EXPECT_EQ(Sonvia_SetSendState(m_handle, 10), 0);
    EXPECT_EQ(Sonvia_SetSendState(m_handle, 5), 0);
    EXPECT_EQ(Sonvia_AdjVideoEncParam(m_handle, 320, 240, 60), 1);
    EXPECT_EQ(Sonvia_SetMicVolume(m_handle, 200), 0);
    EXPECT_EQ(Sonvia_SetSpeakerVolume(m_handle, 0), 0);
    EXPECT_EQ(Sonvia_SetSpeechSpeakerVolume(m_handle, 100, 5), 0);
    EXPECT_EQ(Sonvia_ChangeSource2Wnd(m_handle, w, 5, 4, nullptr), 0);
    _AudioProcessParam param{};
    EXPECT_EQ(Sonvia_SetAudioProcess(m_handle, &param), 0);
    EXPECT_EQ(Sonvia_VideoShowPropertyPage(m_handle, 1), 0);
}

// The join is held to the encoder's size bound: every received picture is
// scaled to the join's size, so a huge one would take gigabytes. A refused
// join leaves the running one as it was (no camera stopped or started).
TEST_F(SonviaTest, JoinTakesOnlyTheSizesTheEncoderTakes)
{
    RecordingWindow window;
    HWND w = window.Handle();
    const struct
    {
        int width;
        int height;
        long expected;
    } cases[] = {
        {640, 480, 0},
        {4096, 4096, 0},
        {2, 2, 0},
        {4097, 480, kSonviaBadArgument},
        {640, 4097, kSonviaBadArgument},
        {12000, 12000, kSonviaBadArgument},
        {30000, 30000, kSonviaBadArgument},
        {-640, 480, kSonviaBadArgument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        TakeLensioCalls();
        EXPECT_EQ(Join(0, w, nullptr, c.width, c.height), c.expected);
        std::string calls = TakeLensioCalls();
        std::string started = "start 0 " + std::to_string(c.width) + "x" + std::to_string(c.height) + " ";
        if (c.expected == 0)
            EXPECT_NE(calls.find(started), std::string::npos) << calls;
        else
            EXPECT_EQ(calls, "");
    }
}

// Every slot of a list is zeroed first; at most ten names come back.
TEST_F(SonviaTest, DeviceListsAreZeroedAndClamped)
{
    SonviaDeviceNames names;
    const struct
    {
        const char* what;
        long (*query)(void*, SonviaDeviceNames);
        long count;
        const wchar_t* first; // null: the 200-character name cut to 127
    } lists[] = {
        {"cameras (twelve)", &Sonvia_QueryCameras, 10, nullptr},
        {"microphones", &Sonvia_QueryAudioCapDevs, 1, L"Test tone"},
        {"speakers", &Sonvia_QueryAudioPlayDevs, 1, L"Test speaker"},
    };
    for (const auto& list : lists) {
        SCOPED_TRACE(list.what);
        std::wmemset(&names[0][0], L'#', kSonviaDeviceSlots * kSonviaDeviceNameChars);
        ASSERT_EQ(list.query(m_handle, names), list.count);
        if (list.first)
            EXPECT_STREQ(names[0], list.first);
        else
            EXPECT_EQ(std::wstring(names[0]), std::wstring(127, L'x'));
        for (int slot = 0; slot < kSonviaDeviceSlots; ++slot) {
            size_t len = std::wcslen(names[slot]);
            EXPECT_EQ(slot < list.count, len > 0) << "slot " << slot;
            for (size_t k = len; k < kSonviaDeviceNameChars; ++k)
                ASSERT_EQ(names[slot][k], L'\0') << "slot " << slot << " char " << k;
        }
    }
    EXPECT_EQ(std::wstring(names[0]), L"Test speaker");
}

// The size of the local video is posted by value, once per new size.
TEST_F(SonviaTest, VideoSizeNoticeCarriesValues)
{
    RecordingWindow notify;
    RecordingWindow video;
    ASSERT_EQ(Sonvia_SetNotify(m_handle, notify.Handle(), kNotifyMessage), 0);
    ASSERT_EQ(Join(0, video.Handle(), notify.Handle()), 0);
    EXPECT_EQ(TakeLensioCalls(), "start 0 640x480 15 " + Ptr(video.Handle()) + "\n");
    // The new encoder size is taken by the next camera start.
    ASSERT_EQ(Sonvia_AdjVideoEncParam(m_handle, 320, 240, 60), 1);
    ASSERT_EQ(Sonvia_ChangeSource2Camera(m_handle, 1), 0);
    EXPECT_EQ(TakeLensioCalls(), "destroy\nstart 1 320x240 15 " + Ptr(video.Handle()) + "\n");

    std::vector<Posted> posted = notify.Take();
    ASSERT_EQ(posted.size(), 2u);
    const LPARAM expected[] = {640 | (480 << 16), 320 | (240 << 16)};
    for (size_t i = 0; i < posted.size(); ++i) {
        EXPECT_EQ(posted[i].msg, kNotifyMessage);
        EXPECT_EQ(posted[i].wParam & 0xFFFF, kSonviaNoticeVideoSize);
        EXPECT_EQ(posted[i].lParam, expected[i]);
    }
    EXPECT_TRUE(video.Take().empty());
}

// The presenter's main video is the own camera, moved into the window given;
// others wait for the transport and no camera call is made for them.
TEST_F(SonviaTest, MainVideoWindowFollowsTheCamera)
{
    RecordingWindow first;
    RecordingWindow second;
    ASSERT_EQ(Join(-1, first.Handle(), nullptr), 0);
    EXPECT_EQ(Sonvia_ChangeScreenWnd(m_handle, 77, 1, second.Handle()), 0);
    EXPECT_EQ(TakeLensioCalls(), ""); // no camera yet
    ASSERT_EQ(Sonvia_ChangeSource2Camera(m_handle, 2), 0);
    EXPECT_EQ(Sonvia_ChangeSource2Camera(m_handle, 2), 0); // already running
    EXPECT_EQ(Sonvia_ChangeScreenWnd(m_handle, 77, 1, first.Handle()), 0);
    EXPECT_EQ(Sonvia_ChangeScreenWnd(m_handle, 77, 0, second.Handle()), 0);
    EXPECT_EQ(Sonvia_ChangeSource2Camera(m_handle, -1), 0);
    EXPECT_EQ(Sonvia_VideoPreview(m_handle, 3, first.Handle()), 0);
    EXPECT_EQ(TakeLensioCalls(), "start 2 640x480 15 " + Ptr(second.Handle()) + "\n"
                                 "screen " + Ptr(first.Handle()) + "\n"
                                 "destroy\n"
                                 "preview 3 " + Ptr(first.Handle()) + "\n");
    Sonvia_Close(m_handle);
    EXPECT_EQ(TakeLensioCalls(), "destroy\n"); // the preview goes with the session
}

// The level comes from the captured test tone (amplitude 0.3 of full scale,
// -10.5 dBFS) after the microphone volume: 100 keeps it, 200 doubles it, 0
// silences it.
TEST_F(SonviaTest, MicrophoneLevelFollowsCapturedSoundAndVolume)
{
    EXPECT_EQ(Sonvia_GetSpeechMicVolume(m_handle), 0); // nothing captured yet
    RecordingWindow video;
    ASSERT_EQ(Join(-1, video.Handle(), nullptr), 0);
    auto waitFor = [&](long level) {
        auto end = std::chrono::steady_clock::now() + 5s; // watchdog
        long seen = -1;
        while (std::chrono::steady_clock::now() < end) {
            seen = Sonvia_GetSpeechMicVolume(m_handle);
            if (seen == level)
                return seen;
            std::this_thread::sleep_for(10ms);
        }
        return seen;
    };
    EXPECT_EQ(waitFor(7), 7);
    ASSERT_EQ(Sonvia_SetMicVolume(m_handle, 200), 0);
    EXPECT_EQ(waitFor(9), 9);
    ASSERT_EQ(Sonvia_SetMicVolume(m_handle, 0), 0);
    EXPECT_EQ(waitFor(0), 0);
    // A device change restarts the capture, which measures again.
    ASSERT_EQ(Sonvia_SetMicVolume(m_handle, 100), 0);
    ASSERT_EQ(Sonvia_ChangeMic(m_handle, 0), 0);
    EXPECT_EQ(waitFor(7), 7);
    ASSERT_EQ(Sonvia_ChangeSpeaker(m_handle, 0), 0);
    EXPECT_EQ(Sonvia_GetSpeechSpeakerVolume(m_handle, 5), 0); // no one else's sound yet
}

// Wake-ups of the test microphone's capture threads over one second, from
// the threads' own counts of context switches.
int MicWakesPerSecond()
{
    auto counts = [] {
        std::map<std::string, long> out;
        DIR* dir = opendir("/proc/self/task");
        while (dirent* entry = dir ? readdir(dir) : nullptr) {
            std::string task = std::string("/proc/self/task/") + entry->d_name;
            std::string comm;
            std::getline(std::ifstream(task + "/comm"), comm);
            if (comm.rfind("audiotestsrc", 0) != 0)
                continue;
            std::ifstream status(task + "/status");
            long total = 0;
            for (std::string line; std::getline(status, line);)
                if (line.find("ctxt_switches:") != std::string::npos)
                    total += std::atol(line.substr(line.find(':') + 1).c_str());
            out[entry->d_name] = total;
        }
        if (dir)
            closedir(dir);
        return out;
    };
    std::map<std::string, long> before = counts();
    std::this_thread::sleep_for(1s);
    long wakes = 0;
    for (const auto& [task, total] : counts())
        wakes += total - (before.count(task) ? before[task] : 0);
    return static_cast<int>(wakes);
}

// A microphone whose sound is not sent only feeds the level meter, which is
// read five times a second: it wakes about ten times a second, not fifty,
// and the meter still shows the tone. Once its sound is sent, each 20 ms
// block leaves as it comes.
TEST_F(SonviaTest, AMicrophoneThatOnlyFeedsTheMeterWakesSeldom)
{
    RecordingWindow video;
    ASSERT_EQ(Sonvia_Room_Join(m_handle, 1001, 4, 77, 0x0100007F, 5000, 3, 0, 0, -1, video.Handle(), nullptr, 640,
                  480, 15, 240, nullptr),
        0); // in the audience
    auto levelReaches = [&](long level) {
        for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
            if (Sonvia_GetSpeechMicVolume(m_handle) == level)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    EXPECT_TRUE(levelReaches(7));
    EXPECT_LE(MicWakesPerSecond(), 16);

    ASSERT_EQ(Sonvia_Room_ChangeRole(m_handle, 3), 1); // given the floor: its sound is sent
    std::this_thread::sleep_for(200ms);
    EXPECT_GE(MicWakesPerSecond(), 35);
    EXPECT_TRUE(levelReaches(7));

    ASSERT_EQ(Sonvia_Room_ChangeRole(m_handle, 4), 1);
    std::this_thread::sleep_for(200ms);
    EXPECT_LE(MicWakesPerSecond(), 16);
    EXPECT_TRUE(levelReaches(7));
}

TEST(SonviaMixTest, LevelsAndVolumes)
{
    const struct
    {
        int16_t peak;
        int level;
    } levels[] = {{0, 0}, {183, 0}, {184, 1}, {1036, 4}, {3276, 5}, {3277, 6}, {-16384, 8}, {18426, 8},
        {18427, 9}, {32767, 9}, {-32768, 9}}; // 5 dB a step from -45 dBFS
    for (const auto& c : levels) {
        int16_t block[4] = {0, c.peak, 1, -1};
        EXPECT_EQ(sonvia::PeakLevel(block, 4), c.level) << c.peak;
    }
    int16_t samples[] = {1000, -1000, 30000, -30000};
    sonvia::ScaleSamples(samples, 4, 200);
    EXPECT_EQ(std::vector<int16_t>(samples, samples + 4), (std::vector<int16_t>{2000, -2000, 32767, -32768}));
}

// Sound that once arrived in a burst (60 ms at the start) must not delay
// everything after it: a marked block put in after a few seconds of steady
// 20 ms blocks is played within 40 ms.
TEST(SonviaMixTest, AQueueThatNeverRunsDryIsCutBack)
{
    sonvia::CPlaybackMixer mixer;
    mixer.SetQueueBound(sonvia::CPlaybackMixer::kLiveQueueBound);
    std::vector<int16_t> quiet(320, 100);
    std::vector<int16_t> loud(320, 20000);
    std::vector<int16_t> out(320);
    for (int i = 0; i < 3; ++i)
        mixer.Put(7, quiet.data(), quiet.size());
    int playedAfter = -1;
    for (int block = 0; block < 200 && playedAfter < 0; ++block) {
        mixer.Put(7, block == 150 ? loud.data() : quiet.data(), 320);
        mixer.Fill(out.data(), out.size());
        if (block >= 150 && out[319] == 20000)
            playedAfter = block - 150;
    }
    EXPECT_GE(playedAfter, 0);
    EXPECT_LE(playedAfter, 1) << "blocks of 20 ms the sound waited";
}

TEST(SonviaMixTest, SoundThatCameWhileTheSpeakerOpenedIsAllPlayedThenTheBoundReturns)
{
    sonvia::CPlaybackMixer mixer;
    mixer.SetQueueBound(sonvia::CPlaybackMixer::kLiveQueueBound);
    mixer.HoldWhileOpening();
    // 300 ms arrive, numbered block by block, before the speaker asks once.
    std::vector<int16_t> block(320);
    for (int i = 1; i <= 15; ++i) {
        std::fill(block.begin(), block.end(), static_cast<int16_t>(i));
        mixer.Put(7, block.data(), block.size());
    }
    std::vector<int16_t> out(320);
    for (int i = 1; i <= 15; ++i) {
        mixer.Fill(out.data(), out.size());
        ASSERT_EQ(out[0], i) << "the first blocks are heard, in order";
    }
    // Played down, the queue is bounded again: a burst keeps only its newest 80 ms.
    for (int i = 1; i <= 15; ++i) {
        std::fill(block.begin(), block.end(), static_cast<int16_t>(100 + i));
        mixer.Put(7, block.data(), block.size());
    }
    mixer.Fill(out.data(), out.size());
    EXPECT_EQ(out[0], 100 + 15 - 3);
}

TEST(SonviaMixTest, PlaybackMixesUsersAtTheirVolumesAndTheSpeakerVolume)
{
    sonvia::CPlaybackMixer mixer;
    std::vector<int16_t> a(320, 10000);
    std::vector<int16_t> b(160, 4000);
    mixer.Put(7, a.data(), a.size());
    mixer.Put(8, b.data(), b.size());
    mixer.SetUserVolume(7, 50);
    mixer.SetSpeakerVolume(200);
    std::vector<int16_t> out(320, 123);
    mixer.Fill(out.data(), out.size());
    EXPECT_EQ(out[0], (5000 + 4000) * 2);
    EXPECT_EQ(out[159], (5000 + 4000) * 2);
    EXPECT_EQ(out[160], 5000 * 2); // user 8 ran dry: silence from there
    EXPECT_EQ(mixer.UserLevel(7), 6); // 5000: -16 dBFS
    EXPECT_EQ(mixer.UserLevel(8), 6); // 4000: -18 dBFS
    EXPECT_EQ(mixer.UserLevel(9), 0);
    mixer.Fill(out.data(), out.size());
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(mixer.UserLevel(7), 0);
    // A queue keeps at most one second; the newest sound stays.
    std::vector<int16_t> longer(sonvia::CPlaybackMixer::kMaxQueued + 100, 1);
    longer.back() = 2;
    mixer.Put(7, longer.data(), longer.size());
    mixer.SetUserVolume(7, 100);
    mixer.SetSpeakerVolume(100);
    std::vector<int16_t> all(sonvia::CPlaybackMixer::kMaxQueued);
    mixer.Fill(all.data(), all.size());
    EXPECT_EQ(all.back(), 2);
}

} // namespace
