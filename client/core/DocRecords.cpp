// Copies of the document records.
#include "client/core/DocRecords.h"

// Copies, clears and deletes document page records. DocPagesRecord copies its list through
// DocPageList::Assign, and the deleter accepts null because delete ignores it.
void DocPageList::Assign(const DocPageList& other)
{
    if (&other == this)
        return;
    m_total = other.m_total;
    m_current = other.m_current;
    m_paths = other.m_paths;
}

void DocPageList::Clear()
{
    m_total = 0;
    m_current = 0;
    m_paths.clear();
}

void DocPagesRecord::Assign(const DocPagesRecord& other)
{
    if (&other == this)
        return;
    m_pages.Assign(other.m_pages);
    m_docId = other.m_docId;
}

void DeleteDocPagesRecord(DocPagesRecord* record)
{
    delete record;
}
