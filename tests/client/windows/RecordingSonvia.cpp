// The recording stand-in for Sonvia's exports of RecordingSonvia.h.
#include "tests/client/windows/RecordingSonvia.h"

#include "client/core/AvSettingsRecord.h"
#include "platform/ui/UIDefs.h"

#include <cstdio>

namespace wintest {

namespace {

// Keeps one file-wide record and a table of lambdas that write to it, so window code can run
// without the media library. A call through the table may append a line of text, bump a counter or
// store its arguments, and several answers are read back from fields of the same record. The table
// is built once, yet resetting or editing the record changes its answers at once, because the
// lambdas read the record when they are called.
int g_token;
SonviaRecord g_record;

void Call(const std::string& text)
{
    g_record.calls.push_back(text);
}

} // namespace

SonviaRecord& Sonvia()
{
    return g_record;
}

void* RecordingSonviaHandle()
{
    // Just the address matters: it is non-null and the same on every call, and the integer behind
    // it is never read.
    return &g_token;
}

std::string HandleText(const void* p)
{
    // A 64-bit pointer needs 19 characters at most ("0x", 16 digits and the end), so 32 are
    // enough. How null is written is up to the C library, so compare with HandleText(nullptr).
    char text[32];
    snprintf(text, sizeof text, "%p", p);
    return text;
}

std::vector<std::string> SonviaCalls(const std::string& prefix)
{
    // The prefix is plain text, not a word: "mic" finds "micvol 100" as well as "mic 3", while
    // "mic " finds just the latter. An empty prefix returns every line.
    std::vector<std::string> out;
    for (const std::string& c : g_record.calls)
        if (c.compare(0, prefix.size(), prefix) == 0)
            out.push_back(c);
    return out;
}

const SonviaApi& RecordingSonviaApi()
{
    // The lambdas are matched to the table's entries by position, so one added or moved here must
    // follow the order in SonviaApi.
    static const SonviaApi api{
        []() -> void* {
            // Counted before the answer is chosen, so a refused creation counts too.
            ++g_record.creates;
            return g_record.createFails ? nullptr : RecordingSonviaHandle();
        },
        [](void*& h) {
            ++g_record.closes;
            h = nullptr;
        },
        [](void*, HWND w, UINT m) -> long {
            g_record.noticeWindow = w;
            Call("notify " + HandleText(w) + " " + std::to_string(m));
            return w ? 0 : -1;
        },
        [](void*, uint32_t user, uint8_t role, uint32_t room, uint32_t ip, uint16_t port, uint16_t id, int mic,
           int spk, int cam, HWND video, HWND notify, int w, int h, int fps, int kbps, HWND main) -> long {
            // The arguments are kept even when joinResult reports a failure, and each join
            // overwrites the previous one's.
            SonviaRecord& r = g_record;
            ++r.joins;
            r.userId = user, r.avRole = role, r.roomId = room, r.ip = ip, r.port = port, r.serverId = id;
            r.mic = mic, r.speaker = spk, r.camera = cam, r.video = video, r.notify = notify;
            r.width = w, r.height = h, r.fps = fps, r.kbps = kbps, r.main = main;
            Call("join");
            return r.joinResult;
        },
        [](void*, uint8_t role) -> long { Call("role " + std::to_string(role)); return 1; },
        [](void*, uint32_t, uint16_t port, uint16_t id) -> long {
            Call("server " + std::to_string(port) + " " + std::to_string(id));
            return g_record.streamServerResult;
        },
        [](void*, int a, int b) -> long { Call("streamcast " + std::to_string(a) + " " + std::to_string(b)); return 0; },
        [](void*, int cam) -> long { Call("camera " + std::to_string(cam)); return 0; },
        [](void*, HWND w, int a, int b, const RECT* r) -> long {
            // The rectangle is read here, so the caller must pass one.
            Call("wndsource " + HandleText(w) + " " + std::to_string(a) + " " + std::to_string(b) + " "
                + std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + ","
                + std::to_string(r->bottom));
            return 0;
        },
        [](void*, uint32_t room, int presenter, HWND w) -> long {
            Call("screen " + std::to_string(room) + " " + std::to_string(presenter) + " " + HandleText(w));
            return 0;
        },
        [](void*, uint32_t user, HWND w) -> long {
            Call("addvideo " + std::to_string(user) + " " + HandleText(w));
            return 1;
        },
        [](void*, uint32_t user) -> long { Call("delvideo " + std::to_string(user)); return 1; },
        [](void*, int s) -> long { Call("send " + std::to_string(s)); return 0; },
        [](void*, int w, int h, int k) -> long {
            Call("enc " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(k));
            return 1;
        },
        [](void*, int v) -> long { Call("micvol " + std::to_string(v)); return 0; },
        [](void*, int v) -> long { Call("spkvol " + std::to_string(v)); return 0; },
        [](void*, int v, uint32_t user) -> long {
            Call("userspkvol " + std::to_string(v) + " " + std::to_string(user));
            return 0;
        },
        [](void*) -> long { return g_record.level; },
        [](void*, uint32_t user) -> long {
            ++g_record.userLevelQueries;
            // Looked up with find, so asking adds no entry. With level 5 and userLevels {7: 3},
            // user 7 gets 3 and user 8 gets 5.
            auto it = g_record.userLevels.find(user);
            return it != g_record.userLevels.end() ? it->second : g_record.level;
        },
        [](void*, int i) -> long { Call("mic " + std::to_string(i)); return 0; },
        [](void*, int i) -> long { Call("speaker " + std::to_string(i)); return 0; },
        [](void*, SonviaDeviceNames) -> long { return 0; },
        [](void*, SonviaDeviceNames n) -> long {
            // One character is written and no end, so the name reads "m" if the caller's slots
            // were zeroed.
            n[0][0] = L'm';
            return g_record.micDevices;
        },
        [](void*, SonviaDeviceNames) -> long { return g_record.speakerDevices; },
        [](void*, int, HWND) -> long { return 0; },
        [](void*, int) -> long { return 0; },
        [](void*, const _AudioProcessParam* p) -> long {
            Call("audio " + std::to_string(p->aecnear.level));
            return 0;
        },
    };
    return api;
}

} // namespace wintest
