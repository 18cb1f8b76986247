// A stand-in for Sonvia's exports shared by the classroom window tests: each
// call is recorded as a line of text, the last join's arguments are kept, and
// the answers (creation, join, stream server, levels, device lists) are set
// by the test.
#pragma once

#include "client/windows/AvSession.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace wintest {

// What the recording stand-in saw, and what it answers.
struct SonviaRecord
{
    // "notify <window> <message>", "join", "role 3", "server <port> <id>",
    // "streamcast 4 2", "camera 3", "wndsource <window> <a> <b> <l>,<t>,<r>,<b>",
    // "screen <room> <presenter> <window>", "addvideo <user> <window>",
    // "delvideo <user>", "send 5", "enc <w>x<h> <kbps>", "micvol 100",
    // "spkvol 200", "userspkvol <volume> <user>", "mic 3", "speaker 4",
    // "audio <near-end echo level>"; windows as HandleText writes them.
    std::vector<std::string> calls;
    int creates = 0;
    int closes = 0;
    int joins = 0;
    bool createFails = false;    // Create answers no handle
    long joinResult = 0;
    long streamServerResult = 1;
    long level = 0;              // 0-9, both levels
    std::map<uint32_t, long> userLevels; // one user's level instead of `level`
    int userLevelQueries = 0;    // asks for one user's level
    long micDevices = 1;         // what the device queries answer
    long speakerDevices = 1;
    HWND noticeWindow = nullptr; // the last SetNotify's window
    // The last join's arguments.
    uint8_t avRole = 0;
    uint32_t userId = 0, roomId = 0, ip = 0;
    uint16_t port = 0, serverId = 0;
    int mic = 0, speaker = 0, camera = 0, width = 0, height = 0, fps = 0, kbps = 0;
    HWND video = nullptr, notify = nullptr, main = nullptr;
};

// The record of the table below; a test resets it first.
SonviaRecord& Sonvia();
inline void ResetSonvia()
{
    Sonvia() = SonviaRecord();
}
const SonviaApi& RecordingSonviaApi();
// The handle the stand-in's Create answers.
void* RecordingSonviaHandle();
// The calls whose text begins with `prefix`, in order.
std::vector<std::string> SonviaCalls(const std::string& prefix);
// A window or handle as the recorded calls write it.
std::string HandleText(const void* p);

} // namespace wintest
