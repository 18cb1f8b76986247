// ShareItemRecord payload handling.
#include "client/core/ShareItemRecord.h"

// Gives an item the payload its kind calls for: MakePayload resets the payload fields and creates
// a pages record for a document, and construction by kind and copying through Assign both rely on
// it.
ShareItemRecord::ShareItemRecord(HWND source, int32_t kind) : m_source(source), m_kind(kind)
{
    MakePayload();
}

ShareItemRecord::~ShareItemRecord()
{
    m_doc.reset();
    m_source = nullptr;
    m_kind = 0;
}

void ShareItemRecord::MakePayload()
{
    m_doc.reset();
    m_number = -1;
    m_board = 0;
    if (m_kind == kDocument)
        m_doc = std::make_unique<DocPagesRecord>();
}

void ShareItemRecord::Assign(const ShareItemRecord& other)
{
    // Without this, MakePayload would free the item's own pages before they were copied.
    if (&other == this)
        return;
    m_source = other.m_source;
    m_kind = other.m_kind;
    MakePayload();
    switch (m_kind) {
    case kCamera: m_number = other.m_number; break;
    case kWhiteboard: m_board = other.m_board; break;
    case kDocument:
        if (other.m_doc)
            m_doc->Assign(*other.m_doc);
        break;
    default: break;
    }
}
