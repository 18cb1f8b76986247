// A classroom link for benchmarks that drive a main window without a server:
// every command goes nowhere and counts as sent.
#pragma once

#include "client/classroom/ClassroomLink.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace benchsupport {

class CQuietLink : public IClassroomLink
{
public:
    void ConnectServer(const std::wstring&, const std::wstring&, int) override {}
    void Stop() override {}
    bool SendClassState(const RoomInfoRecord&) override { return true; }
    bool SendCommand(uint16_t, const void*, size_t, uint32_t) override { return true; }
    bool SendChangeRole(uint32_t, uint8_t) override { return true; }
    bool SendKickOff(uint32_t) override { return true; }
};

} // namespace benchsupport
