// CRoomDocuments: the page lookup's answers, the retry queue's order and
// limit, the start queue, a download counted as under way in every state, and
// status records held only while a start is under way.
#include "client/classroom/RoomDocuments.h"

#include "client/filetrans/FileTransferSession.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using Pending = CRoomDocuments::PendingDownload;
using From = CRoomDocuments::DownloadFrom;

// The name follows from the id, so Doc(1) is called "doc1.ppt" and a test can recognise a record
// by its name alone.
DocInfoRecord Doc(uint64_t id, uint32_t uploader = 7)
{
    DocInfoRecord doc;
    doc.m_fileId = id;
    doc.m_fileName = L"doc" + std::to_wstring(id) + L".ppt";
    doc.m_uploaderId = uploader;
    return doc;
}

// The total, the current page and the number of paths are set independently of each other, so a
// case can build a list that contradicts itself, such as Pages(9, 9, 3) with nine pages claimed
// and three paths present.
DocPageList Pages(uint16_t total, uint16_t current, size_t paths)
{
    DocPageList pages;
    pages.m_total = total;
    pages.m_current = current;
    for (size_t i = 0; i < paths; ++i)
        pages.m_paths.push_back(L"/tmp/page" + std::to_wstring(i) + L".png");
    return pages;
}

// Each case starts from an empty CRoomDocuments and applies only the steps its row asks for, so
// the answer depends on that row alone.
TEST(RoomDocumentsTest, PageLookupAnswersForEachStateOfADocument)
{
    struct Case
    {
        const char* name;
        bool listed;
        std::optional<DocPageList> pages;
        // The answer of GetDocumentPages: 3 for a document that is not listed, 1 for a listed one
        // without a page list, 2 for a page list that cannot be shown, 0 when the record was
        // filled.
        int expected;
        uint16_t current; // handed out, when expected is 0
    };
    const Case cases[] = {
        {"not listed", false, std::nullopt, 3, 0},
        {"listed, pages not known", true, std::nullopt, 1, 0},
        {"no pages at all", true, Pages(0, 0, 0), 2, 0},
        {"no current page", true, Pages(4, 0, 4), 2, 0},
        {"no page paths", true, Pages(4, 2, 0), 2, 0},
        {"complete", true, Pages(4, 2, 4), 0, 2},
        // A current page past the paths would index beyond them.
        {"current past the paths", true, Pages(9, 9, 3), 0, 3},
        {"current past the total", true, Pages(2, 5, 4), 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRoomDocuments docs;
        if (c.listed)
            docs.AddDocument(Doc(11));
        if (c.pages)
            docs.SetDocumentPages(11, *c.pages);
        DocPagesRecord out;
        ASSERT_EQ(docs.GetDocumentPages(11, out), c.expected);
        // The record is checked only for answer 0; nothing is required of its content for the
        // other answers.
        if (c.expected == 0) {
            EXPECT_EQ(out.m_docId, 11u);
            // The current page is limited by both the total and the number of paths: 9 of 9 with
            // three paths gives 3, and 5 of 2 with four paths gives 2.
            EXPECT_EQ(out.m_pages.m_current, c.current);
            // Only the current page is adjusted. The paths come back in full, even in the last
            // case, where four paths stand against a total of 2.
            EXPECT_EQ(out.m_pages.m_paths.size(), c.pages->m_paths.size());
        }
    }
}

TEST(RoomDocumentsTest, ADocumentIsListedOnceAndFoundByItsUploader)
{
    CRoomDocuments docs;
    docs.AddDocument(Doc(1, 7));
    // The same id under another name: the second add must change nothing, so the lookup below
    // still finds "doc1.ppt" and four adds leave three documents.
    DocInfoRecord renamed = Doc(1, 7);
    renamed.m_fileName = L"other.ppt";
    docs.AddDocument(renamed);
    docs.AddDocument(Doc(2, 8));
    docs.AddDocument(Doc(3, 7));

    EXPECT_EQ(docs.Documents().size(), 3u);
    DocInfoRecord found;
    ASSERT_TRUE(docs.FindDocument(1, found));
    EXPECT_EQ(found.m_fileName, L"doc1.ppt");

    std::vector<DocInfoRecord> byUploader;
    ASSERT_TRUE(docs.GetDocumentsByUploader(7, byUploader));
    ASSERT_EQ(byUploader.size(), 2u);
    // The matches keep the order in which the documents were added, with the document of uploader
    // 8 left out between them.
    EXPECT_EQ(byUploader[0].m_fileId, 1u);
    EXPECT_EQ(byUploader[1].m_fileId, 3u);
    // Uploader 0 matches nobody, and neither does 9, who has added nothing. The vector still holds
    // two records from the successful call, so its being empty afterwards shows that a failed
    // lookup does not leave old results behind.
    EXPECT_FALSE(docs.GetDocumentsByUploader(0, byUploader));
    EXPECT_FALSE(docs.GetDocumentsByUploader(9, byUploader));
    EXPECT_TRUE(byUploader.empty());

    docs.ClearDocuments();
    EXPECT_FALSE(docs.FindDocument(1, found));
}

// QueueRetry accepts a download while it has attempts left and returns false once the count has
// reached kStartAttempts. The caller must then deal with the download itself, because it is not
// queued.
TEST(RoomDocumentsTest, RetriesComeBackInOrderUntilTheirAttemptsAreUsedUp)
{
    CRoomDocuments docs;
    EXPECT_TRUE(docs.QueueRetry(Pending{Doc(1), From::kConverted, 1}));
    EXPECT_TRUE(docs.QueueRetry(Pending{Doc(2), From::kRetry, 2}));
    EXPECT_TRUE(docs.QueueRetry(Pending{Doc(3), From::kList, 0}));
    // The last attempt made: the user is asked instead.
    EXPECT_FALSE(docs.QueueRetry(Pending{Doc(4), From::kRetry, CRoomDocuments::kStartAttempts}));
    // The refused download leaves no trace: document 4 is not pending, and it is missing from the
    // three entries taken below.
    EXPECT_TRUE(docs.IsRetryPending(2));
    EXPECT_FALSE(docs.IsRetryPending(4));

    // Taking the retries empties the queue in the same step, so no entry is handed out twice. That
    // is why document 1 is no longer pending and the second call returns nothing.
    const std::vector<Pending> due = docs.TakeRetries();
    ASSERT_EQ(due.size(), 3u);
    EXPECT_EQ(due[0].doc.m_fileId, 1u);
    EXPECT_EQ(due[1].doc.m_fileId, 2u);
    EXPECT_EQ(due[1].from, From::kRetry);
    // The source and the attempt count come back as they were queued; the queue itself does not
    // count the attempt up.
    EXPECT_EQ(due[1].attempts, 2);
    EXPECT_EQ(due[2].doc.m_fileId, 3u);
    EXPECT_FALSE(docs.IsRetryPending(1));
    EXPECT_TRUE(docs.TakeRetries().empty());
}

// NextQueued removes the entry it returns, and an empty optional marks the end of the queue.
TEST(RoomDocumentsTest, QueuedStartsComeOutFirstInFirstOut)
{
    CRoomDocuments docs;
    for (uint64_t id : {5, 6, 7})
        docs.QueueStart(Pending{Doc(id), From::kList, 0});
    EXPECT_EQ(docs.QueuedCount(), 3u);
    for (uint64_t id : {5, 6, 7}) {
        std::optional<Pending> next = docs.NextQueued();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->doc.m_fileId, id);
    }
    EXPECT_FALSE(docs.NextQueued());
}

TEST(RoomDocumentsTest, ADownloadIsUnderWayInEveryStateUntilItEnds)
{
    struct Case
    {
        const char* name;
        // `put` brings document 21 into one state and `end` takes it out again by the call that
        // belongs to that state, so the loop can check both sides in the same way.
        std::function<void(CRoomDocuments&)> put;
        std::function<void(CRoomDocuments&)> end;
        // What RunningDownloadCount must give while the state lasts. A start counts as well as a
        // running transfer, while downloads waiting in the retry or start queue count as 0
        // although they are under way.
        size_t running;
    };
    const Case cases[] = {
        {"starting", [](CRoomDocuments& d) { d.BeginStart(21); },
         [](CRoomDocuments& d) { d.EndStart(21, nullptr); }, 1},
        {"running", [](CRoomDocuments& d) { d.AddDownload(21, std::make_unique<FileTransferSession>()); },
         [](CRoomDocuments& d) { d.RemoveDownload(21); }, 1},
        {"started, then running",
         [](CRoomDocuments& d) {
             // EndStart with a session turns the start into a running download. The count must
             // stay 1 here, since the document may not be counted both as a start and as a
             // download.
             d.BeginStart(21);
             d.EndStart(21, std::make_unique<FileTransferSession>());
         },
         [](CRoomDocuments& d) { d.StopAllDownloads(); }, 1},
        {"waiting for a retry", [](CRoomDocuments& d) { d.QueueRetry(Pending{Doc(21), From::kRetry, 1}); },
         [](CRoomDocuments& d) { d.TakeRetries(); }, 0},
        {"queued", [](CRoomDocuments& d) { d.QueueStart(Pending{Doc(21), From::kList, 0}); },
         [](CRoomDocuments& d) { d.ClearWaiting(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRoomDocuments docs;
        EXPECT_FALSE(docs.IsUnderWay(21));
        c.put(docs);
        EXPECT_TRUE(docs.IsUnderWay(21));
        // A second id shows that the answer belongs to the document asked about and not to the
        // room as a whole.
        EXPECT_FALSE(docs.IsUnderWay(22));
        EXPECT_EQ(docs.RunningDownloadCount(), c.running);
        c.end(docs);
        EXPECT_FALSE(docs.IsUnderWay(21));
        EXPECT_EQ(docs.RunningDownloadCount(), 0u);
    }
}

// ClaimStatus is called with records of no known download. Whether such a record is held or
// reported as unknown depends only on a start being under way at that moment.
TEST(RoomDocumentsTest, UnclaimedStatusesAreHeldOnlyWhileAStartIsUnderWay)
{
    CRoomDocuments docs;
    FileTransStatus status;
    // No start under way: a late record of a download gone.
    EXPECT_EQ(docs.ClaimStatus(100, status), CRoomDocuments::StatusClaim::kUnknown);
    EXPECT_TRUE(docs.TakeHeldStatuses().empty());

    // From here until EndStart, an unclaimed record may belong to the download being started, so
    // it is kept instead of dropped.
    docs.BeginStart(31);
    EXPECT_EQ(docs.ClaimStatus(101, status), CRoomDocuments::StatusClaim::kHeld);
    EXPECT_EQ(docs.ClaimStatus(102, status), CRoomDocuments::StatusClaim::kHeld);
    // The start's end reports the waiting records once.
    EXPECT_TRUE(docs.EndStart(31, std::make_unique<FileTransferSession>()));
    // A start that failed and during which nothing was held: EndStart returns false, although 101
    // and 102 have not been taken yet.
    docs.BeginStart(32);
    EXPECT_FALSE(docs.EndStart(32, nullptr));

    // The held records outlast the end of their start and come out in order of arrival. They stay
    // until they are taken, which empties the store.
    EXPECT_EQ(docs.TakeHeldStatuses(), (std::vector<LPARAM>{101, 102}));
    EXPECT_TRUE(docs.TakeHeldStatuses().empty());
    // The download begun as 31 is still running, but no start is, so the record is not held.
    EXPECT_EQ(docs.ClaimStatus(103, status), CRoomDocuments::StatusClaim::kUnknown);
}

} // namespace
