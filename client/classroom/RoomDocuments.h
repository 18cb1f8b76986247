// CRoomDocuments: the room's documents and their downloads: the document
// list, the running and starting downloads, the retry and start queues and
// the status records that arrived before their download was listed.
#pragma once

#include "client/core/DocRecords.h"
#include "platform/Sync.h"
#include "platform/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FileTransferSession;
struct FileTransStatus;

class CRoomDocuments
{
public:
    // How a download was asked for: from the room's list (attempts back to
    // back), from a conversion result or from the retry question (the next
    // attempt on the retry timer); the first two mark the document as downloading.
    enum class DownloadFrom
    {
        kList,
        kConverted,
        kRetry,
    };
    struct PendingDownload
    {
        DocInfoRecord doc;
        DownloadFrom from;
        int attempts; // made so far
    };
    // Attempts to start one download before the user is asked whether to retry.
    static constexpr int kStartAttempts = 3;

    CRoomDocuments();
    // Running downloads are stopped.
    ~CRoomDocuments();
    CRoomDocuments(const CRoomDocuments&) = delete;
    CRoomDocuments& operator=(const CRoomDocuments&) = delete;

    // The document list, under the documents lock. A document already
    // listed is not added again.
    void AddDocument(const DocInfoRecord& doc);
    void SetDocumentPages(uint64_t fileId, const DocPageList& pages);
    bool FindDocument(uint64_t fileId, DocInfoRecord& out);
    // False for user 0 and for a user who uploaded nothing listed.
    bool GetDocumentsByUploader(uint32_t userId, std::vector<DocInfoRecord>& out);
    // What GetDocumentPages found: the pages copied out, or why not.
    static constexpr int kPagesCopied = 0;
    static constexpr int kPagesUnknown = 1;
    static constexpr int kPagesIncomplete = 2;
    static constexpr int kNotListed = 3;
    // 0 pages copied out; 1 pages not known yet; 2 page list incomplete; 3 not listed.
    int GetDocumentPages(uint64_t fileId, DocPagesRecord& out);
    std::vector<DocInfoRecord> Documents();
    void ClearDocuments();

    // The running downloads, under the download lock.
    void AddDownload(uint64_t fileId, std::unique_ptr<FileTransferSession> session);
    bool IsDownloading(uint64_t fileId);
    // Stops the file's download and forgets it.
    void RemoveDownload(uint64_t fileId);
    std::wstring GetDownloadPath(uint64_t fileId);
    void StopAllDownloads();
    // Running and starting downloads.
    size_t RunningDownloadCount();

    // A start under way off the UI thread: begun, then ended with its session
    // (null when it failed), which joins the running ones. The end says
    // whether a status record waited for it.
    void BeginStart(uint64_t fileId);
    bool EndStart(uint64_t fileId, std::unique_ptr<FileTransferSession> session);

    // A posted status record: claimed from the running download that posted
    // it (a copy in `out`); while starts are under way an unclaimed one is
    // held for them; otherwise it is a late record of a download gone.
    enum class StatusClaim
    {
        kClaimed,
        kHeld,
        kUnknown,
    };
    StatusClaim ClaimStatus(LPARAM token, FileTransStatus& out);
    // The held records, oldest first; none are held afterwards.
    std::vector<LPARAM> TakeHeldStatuses();

    // Downloads waiting for the retry timer after a failed attempt (UI thread
    // only). False when the download has used up its attempts.
    bool QueueRetry(PendingDownload pending);
    // The waiting downloads, oldest first; none wait afterwards.
    std::vector<PendingDownload> TakeRetries();
    bool IsRetryPending(uint64_t fileId) const;

    // A list's downloads waiting for a free place (UI thread only), first in first out.
    void QueueStart(PendingDownload pending);
    std::optional<PendingDownload> NextQueued();
    size_t QueuedCount() const { return m_queued.size(); }

    // Waiting retries and queued starts forgotten.
    void ClearWaiting();
    // Running, starting, waiting for the retry timer or queued.
    bool IsUnderWay(uint64_t fileId);

private:
    struct Download
    {
        uint64_t fileId;
        std::unique_ptr<FileTransferSession> session;
    };
    bool ClaimFromRunning(LPARAM token, FileTransStatus& out);

    platform::CriticalSection m_documentLock;
    std::vector<DocInfoRecord> m_documents;

    platform::CriticalSection m_downloadLock;
    std::vector<Download> m_downloads;
    std::vector<uint64_t> m_starting;
    std::vector<LPARAM> m_heldStatuses;
    bool m_statusWaiting = false; // a record waits for a start to end

    std::vector<PendingDownload> m_retries;
    std::deque<PendingDownload> m_queued;
};
