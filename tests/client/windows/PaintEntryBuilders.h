// Paint entries as the protocol hands them to the windows, built for tests.
#pragma once

#include "client/protocol/ProtocolRecords.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace windowstest {

// A pen change (operation 0, kind 1) of `user`.
inline std::unique_ptr<PaintEntryRecord> MakePenEntry(uint32_t user, const PaintPenRecord& pen)
{
    auto e = std::make_unique<PaintEntryRecord>();
    e->m_opKind = 0x01;
    e->m_userId = user;
    e->m_pen = std::make_unique<PaintPenRecord>(pen);
    return e;
}

// A stroke (operation 1) of `kind` on a page drawn at `width` x `height`.
inline std::unique_ptr<PaintEntryRecord> MakeStrokeEntry(uint8_t kind, uint32_t user, uint64_t docId, uint16_t page,
                                                         uint32_t sequence, uint16_t width, uint16_t height,
                                                         std::vector<PaintPoint> points)
{
    auto e = std::make_unique<PaintEntryRecord>();
    e->m_opKind = static_cast<uint8_t>(0x10 | kind);
    e->m_userId = user;
    e->m_shape = std::make_unique<PaintShapeRecord>();
    e->m_shape->m_page = page;
    e->m_shape->m_sequence = sequence;
    e->m_shape->m_docId = docId;
    e->m_shape->m_width = width;
    e->m_shape->m_height = height;
    e->m_shape->m_points = std::move(points);
    return e;
}

} // namespace windowstest
