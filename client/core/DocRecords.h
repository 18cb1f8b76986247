// Documents: page lists, a document's pages with its id, and one document
// of the room.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DocPageList
{
    DocPageList() = default;
    void CopyConstruct(const DocPageList& other) { Assign(other); }
    // Both numbers and a copy of every path; assigning to itself does nothing.
    void Assign(const DocPageList& other);
    void Clear();

    uint16_t m_total = 0;
    uint16_t m_current = 0;
    std::vector<std::wstring> m_paths; // page image paths
};

struct DocPagesRecord
{
    void Assign(const DocPagesRecord& other);

    DocPageList m_pages;
    uint64_t m_docId = 0;
};
void DeleteDocPagesRecord(DocPagesRecord* record);

struct DocInfoRecord
{
    void Copy(const DocInfoRecord& other) { *this = other; }

    uint64_t m_fileId = 0;
    std::wstring m_fileName;
    uint8_t m_pagesKnown = 0;
    uint64_t m_fileSize = 0;
    std::wstring m_localFolder;
    DocPageList m_pages;
    std::wstring m_md5; // hexadecimal
    uint32_t m_uploaderId = 0;
};
