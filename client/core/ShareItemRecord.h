// One item of live content and its payload by kind: 1 camera (index),
// 2 document (pages), 3 whiteboard (board), 4 screen share (none).
#pragma once

#include "client/core/DocRecords.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <memory>

class ShareItemRecord
{
public:
    static constexpr int32_t kCamera = 1;
    static constexpr int32_t kDocument = 2;
    static constexpr int32_t kWhiteboard = 3;
    static constexpr int32_t kScreen = 4;

    ShareItemRecord() = default;
    ShareItemRecord(HWND source, int32_t kind); // payload with its default
    ShareItemRecord(const ShareItemRecord& other) { Assign(other); }
    ShareItemRecord& operator=(const ShareItemRecord& other)
    {
        Assign(other);
        return *this;
    }
    ~ShareItemRecord();

    // Deep copy: the old payload is freed and a new one of the other's kind made.
    void Assign(const ShareItemRecord& other);

    HWND GetSource() const { return m_source; }
    int32_t GetKind() const { return m_kind; }

    // Null when the item is not of the payload's kind.
    int32_t* CameraIndex() { return m_kind == kCamera ? &m_number : nullptr; }
    uint16_t* Board() { return m_kind == kWhiteboard ? &m_board : nullptr; }
    DocPagesRecord* Document() { return m_kind == kDocument ? m_doc.get() : nullptr; }
    const int32_t* CameraIndex() const { return m_kind == kCamera ? &m_number : nullptr; }
    const uint16_t* Board() const { return m_kind == kWhiteboard ? &m_board : nullptr; }
    const DocPagesRecord* Document() const { return m_kind == kDocument ? m_doc.get() : nullptr; }

private:
    void MakePayload();

    HWND m_source = nullptr;
    int32_t m_kind = 0;
    int32_t m_number = -1; // camera index
    uint16_t m_board = 0;
    std::unique_ptr<DocPagesRecord> m_doc;
};
