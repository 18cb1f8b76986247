// The test peer's own records of its clients, rooms and echo nodes, shared
// by its source files (the serving thread's and the rooms').
#pragma once

#include "testing/PeerWire.h"
#include "testing/TestPeer.h"

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testpeer {

// Room state block, the first 23 bytes of a join record, a class-state payload
// and a join reply: 0 u32 room id, 4 u16 maxAud, 6 u16 maxAtt, 8 u16 maxHost,
// 10 u8 class state, 11 i64 start time, 19 u16 duration, 21 u16 mode.
constexpr size_t kRoomStateSize = 23;
constexpr size_t kStateMaxAud = 4;
constexpr size_t kStateClass = 10;
constexpr size_t kStateMode = 21;
// The room's live state (17 bytes): 0 flags (bit 2 screen share), 1..11 the
// live document (u16 page, i64 id, u8 live and position), 12..14 the live
// whiteboard (u16 board, u8), 15..16 the live camera (u8 index, u8).
constexpr size_t kLivingStateSize = 17;
constexpr size_t kDocByte = 11, kWbByte = 14, kCameraByte = 16;

inline uint32_t NowMs()
{
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

struct CTestPeer::Client
{
    int fd = -1;
    std::vector<uint8_t> in;
    wire::Joiner joiner;
    bool joined = false;
    uint32_t roomId = 0;
    uint32_t userId = 0;
    uint16_t node = 0;
    uint8_t role = 0;
    uint8_t sex = 0;
    std::string nickName; // UTF-8 as it arrived
    std::string userName;
    std::vector<uint8_t> joinRecord;
    std::vector<uint8_t> out; // queued bytes from outAt on
    size_t outAt = 0;
    bool failed = false;      // dropped by the serving thread at its next turn
};

struct CTestPeer::EchoNode
{
    int fd = -1;
    uint16_t port = 0;
    EchoScript script;
    uint16_t burst = 0; // sequence of the burst being answered
    uint32_t inBurst = 0;
    int received = 0;
};

struct CTestPeer::Room
{
    uint8_t state[kRoomStateSize] = {};
    uint8_t livingState[kLivingStateSize] = {};
    std::vector<int> members; // client fds in join order
    std::vector<std::vector<uint8_t>> paintEntries;
};

struct CTestPeer::PendingEcho
{
    uint32_t due;
    int fd;
    sockaddr_in to;
    std::vector<uint8_t> bytes;
};

} // namespace testpeer
