// CPaintObjStore: the process-wide store of the room's annotations (pens of
// every user and the strokes of the whiteboard boards and document pages),
// filled from the server's paint entries. The whiteboard and document windows
// rebuild the page they show from it. Every operation holds the store's lock.
// Pens that no replay can use any more are dropped, so that a long class
// keeps its pens to about one per user and per pen change still drawn with.
#pragma once

#include "client/core/DrawRecords.h"
#include "client/protocol/ProtocolRecords.h"
#include "platform/Sync.h"

#include <cstdint>
#include <memory>
#include <vector>

struct PaintItemRecord
{
    uint8_t m_kind = 0; // 1 pen, 2 whiteboard, 3 document
    uint64_t m_docId = 0;
    uint16_t m_page = 0;
    std::unique_ptr<DrawRecord> m_drawing; // none for entries that can never be drawn
};

class CPaintObjStore
{
public:
    static CPaintObjStore& GetInstance();

    CPaintObjStore();
    CPaintObjStore(const CPaintObjStore&) = delete;
    CPaintObjStore& operator=(const CPaintObjStore&) = delete;

    void Clear();
    // Null entries and entries of sender 0 are ignored. A pen equal to its
    // user's latest pen is not kept; a pen makes way for the next one of its
    // user with the same sequence when no stroke of that user lies between.
    void Add(const PaintEntryRecord* entry);
    void AddList(const PaintEntryList& entries);
    // The first matching item (stroke or pen of that sequence); nothing for
    // sequence 0 or page 0.
    void Remove(uint8_t kind, uint32_t sequence, uint64_t docId, uint16_t page);
    // Every drawn item of the page by that user (0: any user); nothing for page 0.
    void RemovePage(uint8_t kind, uint64_t docId, uint16_t page, uint32_t userId);
    void RemoveDocument(uint8_t kind, uint64_t docId);
    // Appends copies of every pen and of every drawn item of the page, in
    // store order; true when anything was copied. The caller frees the copies.
    bool CopyItems(uint8_t kind, uint64_t docId, uint16_t page, std::vector<DrawRecord*>& out);
    size_t GetCount();

private:
    void AddLocked(const PaintEntryRecord* entry);
    // Drops the pens the rule above makes useless; with the lock held.
    void DropUnusedPens();

    platform::CriticalSection m_lock;
    std::vector<std::unique_ptr<PaintItemRecord>> m_items;
};

// Frees the copies CopyItems made and empties the list.
void FreeDrawRecordCopies(std::vector<DrawRecord*>& copies);
