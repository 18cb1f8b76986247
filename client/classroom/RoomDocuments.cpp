// CRoomDocuments: the room's document list and the bookkeeping of their
// downloads; every container is held under its own lock for one step.
#include "client/classroom/RoomDocuments.h"

#include "client/core/ScopedLock.h"
#include "client/filetrans/FileTransferSession.h"

#include <algorithm>

// Follows each download from request to end. QueueStart and NextQueued keep it until its turn,
// BeginStart marks its id while the session is being made, EndStart replaces that id with the
// session, and RemoveDownload stops and drops it; a failed attempt can wait in QueueRetry. The
// documents and the downloads have separate locks, and no method here holds both. The two queues
// have no lock. A status token that no running session claims is held while a start is under way,
// and EndStart's result tells its caller to fetch the held tokens.
CRoomDocuments::CRoomDocuments() = default;

CRoomDocuments::~CRoomDocuments()
{
    StopAllDownloads();
}

// ---------------------------------------------------------------------------
// The document list

void CRoomDocuments::AddDocument(const DocInfoRecord& doc)
{
    CScopedLock lock(&m_documentLock);
    for (const DocInfoRecord& d : m_documents) {
        // Compared by file id alone: a second record with the same id but other fields is dropped
        // and the first stays unchanged.
        if (d.m_fileId == doc.m_fileId)
            return;
    }
    m_documents.push_back(doc);
}

void CRoomDocuments::SetDocumentPages(uint64_t fileId, const DocPageList& pages)
{
    CScopedLock lock(&m_documentLock);
    for (DocInfoRecord& d : m_documents) {
        if (d.m_fileId == fileId) {
            // Set even when the given list is empty; GetDocumentPages then answers "incomplete"
            // instead of "unknown". An id that is not listed is ignored.
            d.m_pagesKnown = 1;
            d.m_pages.Assign(pages);
            return;
        }
    }
}

bool CRoomDocuments::FindDocument(uint64_t fileId, DocInfoRecord& out)
{
    CScopedLock lock(&m_documentLock);
    for (const DocInfoRecord& d : m_documents) {
        if (d.m_fileId == fileId) {
            out.Copy(d);
            return true;
        }
    }
    return false;
}

bool CRoomDocuments::GetDocumentsByUploader(uint32_t userId, std::vector<DocInfoRecord>& out)
{
    // Checked before the clear below, so for user 0 `out` keeps whatever it held, while for other
    // users it is replaced.
    if (userId == 0)
        return false;
    CScopedLock lock(&m_documentLock);
    out.clear();
    for (const DocInfoRecord& d : m_documents) {
        if (d.m_uploaderId == userId)
            out.push_back(d);
    }
    return !out.empty();
}

int CRoomDocuments::GetDocumentPages(uint64_t fileId, DocPagesRecord& out)
{
    CScopedLock lock(&m_documentLock);
    for (const DocInfoRecord& d : m_documents) {
        if (d.m_fileId != fileId)
            continue;
        if (!d.m_pagesKnown)
            return kPagesUnknown;
        const DocPageList& pages = d.m_pages;
        // The checks come before the copy, so `out` is untouched unless kPagesCopied is returned.
        // They also make the limit below at least 1.
        if (pages.m_total == 0 || pages.m_current == 0 || pages.m_paths.empty())
            return kPagesIncomplete;
        out.m_pages.Assign(pages);
        // Whoever shows the current page indexes the paths with it.
        const size_t limit = std::min<size_t>(pages.m_total, pages.m_paths.size());
        // The result lies between 1 and the limit: with a total of 10, 8 paths and current page 9,
        // the limit is 8 and the page becomes 8.
        out.m_pages.m_current = static_cast<uint16_t>(std::min<size_t>(pages.m_current, limit));
        out.m_docId = fileId;
        return kPagesCopied;
    }
    return kNotListed;
}

std::vector<DocInfoRecord> CRoomDocuments::Documents()
{
    CScopedLock lock(&m_documentLock);
    return m_documents;
}

void CRoomDocuments::ClearDocuments()
{
    CScopedLock lock(&m_documentLock);
    m_documents.clear();
}

// ---------------------------------------------------------------------------
// The running and starting downloads

void CRoomDocuments::AddDownload(uint64_t fileId, std::unique_ptr<FileTransferSession> session)
{
    CScopedLock lock(&m_downloadLock);
    m_downloads.push_back(Download{fileId, std::move(session)});
}

bool CRoomDocuments::IsDownloading(uint64_t fileId)
{
    CScopedLock lock(&m_downloadLock);
    return std::any_of(m_downloads.begin(), m_downloads.end(), [fileId](const Download& d) { return d.fileId == fileId; });
}

void CRoomDocuments::RemoveDownload(uint64_t fileId)
{
    CScopedLock lock(&m_downloadLock);
    auto it = std::find_if(m_downloads.begin(), m_downloads.end(), [fileId](const Download& d) { return d.fileId == fileId; });
    if (it == m_downloads.end())
        return;
    // Moved out first because erase destroys the list entry. The local is declared after the lock,
    // so the session is stopped and destroyed before the lock is released.
    std::unique_ptr<FileTransferSession> session = std::move(it->session);
    m_downloads.erase(it);
    session->StopAll();
}

std::wstring CRoomDocuments::GetDownloadPath(uint64_t fileId)
{
    CScopedLock lock(&m_downloadLock);
    for (const Download& d : m_downloads) {
        if (d.fileId == fileId)
            return d.session->GetSavedPath(static_cast<int64_t>(fileId));
    }
    return std::wstring();
}

void CRoomDocuments::StopAllDownloads()
{
    CScopedLock lock(&m_downloadLock);
    // Every session is told to stop before clear destroys the first one. Ids in m_starting are not
    // touched; they stay until their EndStart.
    for (Download& d : m_downloads)
        d.session->StopAll();
    m_downloads.clear();
}

size_t CRoomDocuments::RunningDownloadCount()
{
    CScopedLock lock(&m_downloadLock);
    // Both sizes are read under one lock, and EndStart moves a download across under the same
    // lock, so none is missed or counted twice during the move.
    return m_downloads.size() + m_starting.size();
}

void CRoomDocuments::BeginStart(uint64_t fileId)
{
    CScopedLock lock(&m_downloadLock);
    m_starting.push_back(fileId);
}

bool CRoomDocuments::EndStart(uint64_t fileId, std::unique_ptr<FileTransferSession> session)
{
    // One lock: a record cannot slip between the start's end and its listing.
    CScopedLock lock(&m_downloadLock);
    // Done for a failed start too, whose null session adds nothing to the list. Every entry with
    // this id goes.
    std::erase(m_starting, fileId);
    if (session)
        m_downloads.push_back(Download{fileId, std::move(session)});
    // Read and reset under the lock, so one waiting period is reported by one EndStart. A token
    // held again afterwards sets the flag anew for the next start that ends.
    const bool statusWaiting = m_statusWaiting;
    m_statusWaiting = false;
    return statusWaiting;
}

// ---------------------------------------------------------------------------
// Status records

bool CRoomDocuments::ClaimFromRunning(LPARAM token, FileTransStatus& out)
{
    // Takes no lock itself: the caller must hold m_downloadLock, as ClaimStatus does.
    for (const Download& d : m_downloads) {
        if (d.session->ClaimStatus(token, out))
            return true;
    }
    return false;
}

CRoomDocuments::StatusClaim CRoomDocuments::ClaimStatus(LPARAM token, FileTransStatus& out)
{
    // A download being started may post before its session is listed: its
    // records wait for the start's end, which then reports them.
    CScopedLock lock(&m_downloadLock);
    if (ClaimFromRunning(token, out))
        return StatusClaim::kClaimed;
    if (m_starting.empty())
        return StatusClaim::kUnknown;
    m_heldStatuses.push_back(token);
    m_statusWaiting = true;
    return StatusClaim::kHeld;
}

std::vector<LPARAM> CRoomDocuments::TakeHeldStatuses()
{
    CScopedLock lock(&m_downloadLock);
    std::vector<LPARAM> tokens;
    tokens.swap(m_heldStatuses);
    return tokens;
}

// ---------------------------------------------------------------------------
// The retry and start queues

bool CRoomDocuments::QueueRetry(PendingDownload pending)
{
    // With a limit of 3, downloads with 0 to 2 attempts are queued and one with 3 is refused.
    if (pending.attempts >= kStartAttempts)
        return false;
    m_retries.push_back(std::move(pending));
    return true;
}

std::vector<CRoomDocuments::PendingDownload> CRoomDocuments::TakeRetries()
{
    std::vector<PendingDownload> due;
    // The swap leaves the member empty, so a retry queued while the caller works through the
    // result waits for the next call.
    due.swap(m_retries);
    return due;
}

bool CRoomDocuments::IsRetryPending(uint64_t fileId) const
{
    return std::any_of(m_retries.begin(), m_retries.end(),
                       [fileId](const PendingDownload& p) { return p.doc.m_fileId == fileId; });
}

void CRoomDocuments::QueueStart(PendingDownload pending)
{
    m_queued.push_back(std::move(pending));
}

std::optional<CRoomDocuments::PendingDownload> CRoomDocuments::NextQueued()
{
    if (m_queued.empty())
        return std::nullopt;
    PendingDownload next = std::move(m_queued.front());
    m_queued.pop_front();
    return next;
}

void CRoomDocuments::ClearWaiting()
{
    m_retries.clear();
    m_queued.clear();
}

bool CRoomDocuments::IsUnderWay(uint64_t fileId)
{
    {
        // Starting ids are checked before running ones because EndStart moves them in that
        // direction: a start that ends between the two checks is then found as running. The block
        // frees the lock before IsDownloading takes it. The queues are read without a lock, so
        // this belongs on the UI thread.
        CScopedLock lock(&m_downloadLock);
        if (std::find(m_starting.begin(), m_starting.end(), fileId) != m_starting.end())
            return true;
    }
    return IsDownloading(fileId) || IsRetryPending(fileId) ||
           std::any_of(m_queued.begin(), m_queued.end(),
                       [fileId](const PendingDownload& q) { return q.doc.m_fileId == fileId; });
}
