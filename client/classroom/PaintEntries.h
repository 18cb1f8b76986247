// The annotation entries this client sends with command 818: pen settings,
// the prefix of a stroke with its points in pixels, and page commands.
#pragma once

#include "client/core/DrawRecords.h"
#include "client/protocol/ProtocolRecords.h"

#include <array>
#include <cstdint>
#include <vector>

// ARGB colours of the pen table, indexes 1..5.
inline constexpr uint32_t kPenColours[5] = {0xFFFF5522, 0xFFFFCC33, 0xFF33BB44, 0xFF0099FF, 0xFF000000};

// 1..5 for a colour of the table (first match), else 0.
uint8_t PenColourIndex(uint32_t argb);
// The colour of indexes 1..4; 0xFF000000 for any other index.
uint32_t PenColourOfIndex(uint8_t index);

// The 31-byte payload of a pen command: the 12-byte pen entry, then zeros.
std::array<uint8_t, 31> BuildPenEntry(const PenRecord& pen, uint32_t userId);
// The 24-byte prefix of a stroke entry.
std::array<uint8_t, 24> BuildShapePrefix(const PaintChangeRecord& change, uint32_t userId);
// Fractions of the area to pixels, each truncated towards zero and kept as 16 bits.
std::vector<PaintPoint> StrokeToPixels(const StrokeRecord& stroke, uint16_t width, uint16_t height);
// The 19-byte command entry (no points): first byte, sender, page, sequence 0, document id.
std::array<uint8_t, 19> BuildPageCommand(uint8_t opKind, uint32_t userId, uint16_t page, uint64_t docId);
