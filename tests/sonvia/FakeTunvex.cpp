// A stand-in libTunvex.so for the transport tests: each microphone plays a
// sine tone of the frequency set before its start (silence for 0, white noise
// for a negative value), in 20 ms
// blocks on a thread of its own; each speaker asks for a block every 20 ms
// while it plays and keeps the last ten seconds it was given, for the test to
// read back. A speaker's id is given when it is made; later speakers started
// for the same caller (its user pointer) play under the id of its first.
#include "media/audio/CRA_DataBlock.h"
#include "platform/WinTypes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_lock;
int g_nextTone = 0;
int g_lastPlayback = 0;
int g_nextId = 0;
std::map<int, std::deque<int16_t>> g_played; // playback id -> what it was given
std::set<int> g_playing;                     // playback ids whose thread runs
std::map<void*, int> g_speakerOf;            // caller -> id of its first speaker
constexpr size_t kKeep = 160000;

struct Engine
{
    int id = 0;
    bool playback = false;
    int toneHz = 0;
    int rate = 16000;
    AudioBlockCallback callback = nullptr;
    void* user = nullptr;
    std::atomic<bool> quit{false};
    std::thread thread;

    void Run()
    {
        int samples = rate / 50;
        CRA_DataBlock block(samples * 2);
        CRA_DataBlock* pointer = &block;
        auto next = std::chrono::steady_clock::now();
        double phase = 0;
        uint32_t noise = 12345;
        while (!quit) {
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
            auto* pcm = reinterpret_cast<int16_t*>(block.m_data);
            if (playback) {
                std::memset(block.m_data, 0, static_cast<size_t>(block.m_length));
                callback(user, &pointer);
                std::lock_guard lock(g_lock);
                auto& kept = g_played[id];
                kept.insert(kept.end(), pcm, pcm + samples);
                while (kept.size() > kKeep)
                    kept.pop_front();
            } else {
                for (int i = 0; i < samples; ++i) {
                    noise = noise * 1664525u + 1013904223u;
                    if (toneHz < 0)
                        pcm[i] = static_cast<int16_t>(static_cast<int32_t>(noise >> 16) % 8000 - 4000);
                    else
                        pcm[i] = toneHz ? static_cast<int16_t>(12000 * std::sin(phase)) : 0;
                    phase += 2 * M_PI * toneHz / rate;
                }
                phase = std::fmod(phase, 2 * M_PI);
                block.m_sequence++;
                callback(user, &pointer);
            }
        }
    }
};

void* Create(bool playback)
{
    auto* e = new Engine;
    e->playback = playback;
    if (playback) {
        std::lock_guard lock(g_lock);
        e->id = g_lastPlayback = ++g_nextId;
    }
    return e;
}

void Halt(Engine* e)
{
    e->quit = true;
    if (e->thread.joinable())
        e->thread.join();
    e->quit = false;
    std::lock_guard lock(g_lock);
    g_playing.erase(e->id);
}

long Start(void* handle, int rate, AudioBlockCallback callback, void* user)
{
    auto* e = static_cast<Engine*>(handle);
    if (!e || !callback || rate <= 0)
        return -1;
    Halt(e);
    std::lock_guard lock(g_lock);
    e->rate = rate;
    e->callback = callback;
    e->user = user;
    if (e->playback) {
        e->id = g_speakerOf.emplace(user, e->id).first->second;
        g_playing.insert(e->id);
    } else {
        e->id = ++g_nextId;
        e->toneHz = g_nextTone;
    }
    e->thread = std::thread(&Engine::Run, e);
    return 1;
}

void Close(void*& handle)
{
    auto* e = static_cast<Engine*>(handle);
    if (!e)
        return;
    Halt(e);
    delete e;
    handle = nullptr;
}

long Devices(wchar_t names[][128], const wchar_t* name)
{
    if (!names)
        return -1;
    std::wcsncpy(names[0], name, 127);
    return 1;
}

} // namespace

// The tone of the next microphone started (0: silence, below 0: white noise).
FAKE_API void FakeTunvex_SetNextTone(int hz)
{
    std::lock_guard lock(g_lock);
    g_nextTone = hz;
}

// The id of the speaker started last.
FAKE_API int FakeTunvex_LastPlayback()
{
    std::lock_guard lock(g_lock);
    return g_lastPlayback;
}

// Forgets the callers seen so far: a new caller at an old address is new.
FAKE_API void FakeTunvex_ForgetCallers()
{
    std::lock_guard lock(g_lock);
    g_speakerOf.clear();
}

// Whether the speaker of that id plays now.
FAKE_API bool FakeTunvex_Playing(int id)
{
    std::lock_guard lock(g_lock);
    return g_playing.count(id) > 0;
}

// Drops what that speaker was given so far.
FAKE_API void FakeTunvex_ForgetPlayed(int id)
{
    std::lock_guard lock(g_lock);
    g_played[id].clear();
}

// Copies up to max of the newest samples one speaker was given; the count.
FAKE_API size_t FakeTunvex_Played(int id, int16_t* out, size_t max)
{
    std::lock_guard lock(g_lock);
    const auto& kept = g_played[id];
    size_t n = std::min(max, kept.size());
    std::copy(kept.end() - static_cast<long>(n), kept.end(), out);
    return n;
}

FAKE_API void* Tunvex_Create() { return Create(false); }
FAKE_API long Tunvex_GetDevs(void*, wchar_t names[][128]) { return Devices(names, L"Fake microphone"); }
FAKE_API long Tunvex_Start(void* h, int, int rate, int, int, AudioBlockCallback cb, void* user)
{
    return Start(h, rate, cb, user) > 0 ? 1 : -3;
}
FAKE_API void Tunvex_Close(void*& h) { Close(h); }
FAKE_API void* AudioPlay_Create() { return Create(true); }
FAKE_API long AudioPlay_GetDevs(void*, wchar_t names[][128]) { return Devices(names, L"Fake speaker"); }
FAKE_API long AudioPlay_Start(void* h, HWND, int, int rate, int, int, AudioBlockCallback cb, void* user)
{
    return Start(h, rate, cb, user) > 0 ? 1 : -5;
}
FAKE_API void AudioPlay_Close(void*& h) { Close(h); }
