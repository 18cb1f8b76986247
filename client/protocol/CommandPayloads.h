// Encoders of the payloads the client sends (the command catalogue) and of the
// gateway, server-list and probe datagrams. Layouts are written beside each
// encoder in the .cpp.
#pragma once

#include "client/core/ChatFontRecord.h"
#include "client/core/ParticipantRecord.h"
#include "client/core/RoomInfoRecord.h"
#include "client/protocol/ProtocolRecords.h"

#include <cstdint>
#include <string>
#include <vector>

// The room record's start-time text "%Y%m%d%H%M%S" read as local time, in
// seconds since 1970; 0 when the text is not such a time.
int64_t StartTimeFromText(const std::wstring& text);

// Join record (803 and the payload of 805).
std::vector<uint8_t> BuildJoinRecord(const RoomInfoRecord& room, const ParticipantRecord& self, uint16_t regNodeId);
// Chat record (807, 808).
std::vector<uint8_t> BuildChatRecord(const ChatFontRecord& font, const std::wstring& text);
// Room state block of a class-state command (811): room id, state and mode, the rest 0.
std::vector<uint8_t> BuildClassState(uint32_t roomId, uint8_t state, uint16_t mode);
// Role change (810): room id and role.
std::vector<uint8_t> BuildRoleChange(uint32_t roomId, uint8_t role);
// The payloads of one stroke: at most kMaxStrokePoints points each, each
// repeating the 24-byte head; a stroke without points is the head alone.
constexpr size_t kStrokeHeadSize = 24;
constexpr size_t kMaxStrokePoints = 338;
std::vector<std::vector<uint8_t>> SplitPaintObject(const uint8_t* head24, const std::vector<PaintPoint>& points);

// Gateway request (800), 33 bytes, with the four numbers of the version text.
std::vector<uint8_t> BuildGatewayRequest(const std::wstring& version);
// Server-list request (801), 30 bytes.
std::vector<uint8_t> BuildServerListRequest(uint32_t roomId, uint16_t maxAud);
// Probe datagram (802).
constexpr size_t kProbeDatagramSize = 1400;
void BuildProbeDatagram(uint8_t* out1400, uint16_t sequence, uint8_t index, uint8_t count, uint32_t sendTime);
