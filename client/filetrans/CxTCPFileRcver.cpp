// The TCP download engine: one thread requests the file from the resume
// offset, writes the blocks and keeps the resume count.
#include "client/filetrans/CxTCPFileRcver.h"
#include "platform/SignalStack.h"

#include "client/filetrans/FileTransPaths.h"
#include "client/filetrans/FrameStream.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Size of a regular file, or -1.
int64_t RegularFileSize(const std::string& path)
{
    struct stat st {};
    // A folder or device gives -1 just like a missing file, so a result of 0 means an empty
    // regular file.
    if (g_fileTransOps.m_stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return st.st_size;
}

} // namespace

CxTCPFileRcver::CxTCPFileRcver() = default;

CxTCPFileRcver::~CxTCPFileRcver()
{
    Stop();
}

// Stores the address and folder; the connection itself is made in RecvFile. The mkdir result is
// ignored because the folder may already exist, and a folder that could not be made shows up when
// PrepareFiles opens its files.
int CxTCPFileRcver::InitRecv(int, uint32_t ip, uint16_t port, const std::wstring& folder)
{
    m_ip = ip;
    m_port = port;
    m_folder = folder;
    mkdir(PathToUtf8(folder).c_str(), 0755);
    return kDone;
}

// Connects before touching the files, so a failed connect leaves an earlier partial download as it
// was. The joinable test refuses a second download until Stop has joined the thread, even if that
// thread has already ended.
int CxTCPFileRcver::RecvFile(const FileTransDescriptor* desc)
{
    if (!desc || m_thread.joinable())
        return kErrNoConnection;
    m_desc = *desc;
    SetTaskIds(m_desc.m_taskId, m_desc.m_taskId2);
    m_bytesReceived = 0;
    m_runs.Clear();
    if (m_desc.m_size <= 0)
        return kErrEmptyFile;
    int sock = ConnectTimed(m_ip, m_port, m_timings.m_connectMs);
    if (sock < 0)
        return kErrNoConnection;
    m_socket = sock;
    if (PrepareFiles(m_desc) < 0)
        return kErrFiles;
    m_result = 0;
    // Both flags are set before the thread exists: with m_running false its loop would end at
    // once, and a later Reset could wipe out the Set of a thread that ended quickly.
    m_running = true;
    m_threadEnded.Reset();
    m_thread = platform::SpawnThread(&CxTCPFileRcver::ReceiveThread, this);
    return kDone;
}

// Gives the count stored by SaveResumeCount, or 0 for whatever cannot be relied on, which makes
// PrepareFiles start from the beginning. It needs m_dataPath, m_resumePath and m_desc.m_size to be
// set already.
int64_t CxTCPFileRcver::ReadResumeCount()
{
    int64_t dataSize = RegularFileSize(m_dataPath);
    if (dataSize < 0 || RegularFileSize(m_resumePath) < 0)
        return 0;
    int fd = g_fileTransOps.m_open(m_resumePath.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return 0;
    uint8_t raw[8];
    ssize_t n = g_fileTransOps.m_pread(fd, raw, sizeof(raw), 0);
    g_fileTransOps.m_close(fd);
    if (n != static_cast<ssize_t>(sizeof(raw)))
        return 0;
    int64_t count = 0;
    // The lowest byte is stored first, so the loop runs from the last byte down: raw[1] = 0x10
    // with the rest 0 gives 0x10, then 0x1000 = 4096. The shift is done unsigned so that a damaged
    // file with high bits set cannot overflow a signed value.
    for (int i = 7; i >= 0; --i)
        count = static_cast<int64_t>((static_cast<uint64_t>(count) << 8) | raw[i]);
    // A count that cannot belong to this file is not trusted.
    if (count < 0 || count > m_desc.m_size)
        return 0;
    // A data file cut short (or emptied) lost bytes the count vouches for.
    if (dataSize < count)
        return 0;
    return count;
}

// Ends either with a resumed pair of files or a fresh, empty pair, and sets m_resumeCount,
// m_bytesReceived and m_runs to agree with it. A data file that cannot be opened is not an error
// here: m_dataFile stays -1 and ReceiveThread turns that into kErrFiles.
int64_t CxTCPFileRcver::PrepareFiles(const FileTransDescriptor& desc)
{
    m_desc = desc;
    SetTaskIds(m_desc.m_taskId, m_desc.m_taskId2);
    m_runs.Clear();
    CloseFiles();
    std::wstring id = FileIdText(m_desc.m_fileId);
    m_dataPath = PathToUtf8(JoinPath(m_folder, id + L"_tf"));
    m_resumePath = PathToUtf8(JoinPath(m_folder, id + L"_pf"));

    int64_t stored = ReadResumeCount();
    // Steps back to fetch the last stretch again: a stored 300000 resumes at 295904. A stored
    // count of 4096 or less gives 0 and takes the fresh branch, which truncates both files.
    int64_t offset = stored - kResumeBack;
    if (offset < 0)
        offset = 0;
    m_resumeCount = offset;
    const std::string& dataPath = m_dataPath;
    const std::string& resumePath = m_resumePath;
    const FileTransFileOps& ops = g_fileTransOps;
    if (offset > 0) {
        // Opened without O_TRUNC or O_CREAT, since the old count must survive until a higher one
        // replaces it.
        m_resumeFile = ops.m_open(resumePath.c_str(), O_RDWR, 0);
        if (m_resumeFile < 0)
            return kErrFiles;
        m_dataFile = ops.m_open(dataPath.c_str(), O_WRONLY, 0);
        // A data file of another length gets the file's: bytes past the
        // resume offset are fetched again anyway.
        struct stat st {};
        if (m_dataFile >= 0 && (ops.m_fstat(m_dataFile, &st) != 0 || st.st_size != m_desc.m_size)
            && ops.m_ftruncate(m_dataFile, m_desc.m_size) != 0) {
            ops.m_close(m_dataFile);
            m_dataFile = -1;
        }
        // Holds what the file really contains, which is above m_resumeCount at this point. With
        // 300000 stored, the next save therefore comes when the gapless count reaches 562144, not
        // 256 KiB after the resume offset.
        m_savedCount = stored;
    } else {
        // The full length is set at once, so blocks can be written at their own offsets in
        // whatever order they come. ReadResumeCount also depends on it when it compares the data
        // size with the count.
        m_dataFile = ops.m_open(dataPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (m_dataFile >= 0 && ops.m_ftruncate(m_dataFile, m_desc.m_size) != 0) {
            ops.m_close(m_dataFile);
            m_dataFile = -1;
        }
        m_resumeFile = ops.m_open(resumePath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (m_resumeFile < 0)
            return kErrFiles;
        // Puts a readable count of 0 into the new file, so the first real save is measured from 0.
        SaveResumeCount();
    }
    m_bytesReceived = offset;
    // The part kept from last time is entered as a received run; without it the total could not
    // reach m_size and the gapless prefix would stay 0.
    if (offset > 0)
        m_runs.Add(0, offset);
    m_resumeOffset = offset;
    return offset;
}

FileTransStatus CxTCPFileRcver::BaseRecord() const
{
    FileTransStatus rec;
    rec.m_fileId = m_desc.m_fileId;
    rec.m_taskId = m_desc.m_taskId;
    rec.m_taskId2 = m_desc.m_taskId2;
    return rec;
}

// Asks for the file from the resume offset, with -1 in place of a length. The send result is not
// checked: if no answer comes, the silence limit in ReceiveThread ends the download.
void CxTCPFileRcver::SendRequest()
{
    uint8_t frame[FileTransHeader::kSize + FileTransRange::kSize];
    FileTransHeader h;
    h.m_fileId = m_desc.m_fileId;
    h.m_type = FILE_FRAME_REQUEST;
    h.m_payloadLen = FileTransRange::kSize;
    EncodeHeader(h, frame);
    EncodeRange(FileTransRange{m_resumeOffset, -1}, frame + FileTransHeader::kSize);
    SendTimed(m_socket, frame, sizeof(frame), 2000);
}

// Requests the file, hands frames to OnFrame until m_running drops, then settles the files and
// posts one final record. Success is decided by IsComplete and not by why the loop ended, so a
// file that became complete just as Stop was called still counts as done.
void CxTCPFileRcver::ReceiveThread()
{
    // Stop takes the socket away (and closes it once this thread is gone);
    // otherwise this thread closes it when it ends.
    int sock = m_socket;
    if (m_dataFile < 0) {
        m_result = kErrFiles;
    } else {
        SendRequest();
        ResetProgressClock();
        CFrameStream stream(kDownloadBuffer, kReceiveChunk);
        uint32_t silence = 0;
        while (m_running) {
            const uint8_t* frame = nullptr;
            int r = ReadFrame(sock, stream, frame, 30, m_timings.m_rcverFrameBudgetMs);
            if (r == kFrameNone || r == kFrameWaitFailed) {
                // Silence is added up in waits of 30 rather than read from a clock, and failed
                // waits count too, so they cannot keep the loop going forever. With a limit of 90,
                // the third empty wait reaches 90 and passes, the fourth makes 120 and ends the
                // download.
                silence += 30;
                if (silence > m_timings.m_silenceLimitMs) {
                    m_result = kErrSilence;
                    m_running = false;
                }
                continue;
            }
            silence = 0;
            if (r < 0) {
                // Short, or longer than the buffer: the stream can no longer
                // be cut into frames.
                m_result = kErrShortFrame;
                m_running = false;
                break;
            }
            OnFrame(frame, static_cast<size_t>(r));
        }
    }
    // Comes before Finish so that the final count is on disk: if the rename then fails, the resume
    // file still describes the data file and a later download can continue from it.
    CloseFilesAtEnd();
    if (IsComplete()) {
        if (Finish()) {
            ReportDone();
        } else {
            m_error = kErrWrite;
            ReportFailed();
        }
    } else {
        // When Stop ended the loop, m_result is still the 0 set by RecvFile.
        m_error = m_result;
        ReportFailed();
    }
    ShutdownSocket(sock);
    // Whoever swaps the descriptor out of m_socket closes it. If Stop was first, the exchange
    // fails here and Stop closes it after the join; closing it twice could hit an unrelated file
    // that had been given the same number.
    if (m_socket.compare_exchange_strong(sock, -1))
        close(sock);
    m_threadEnded.Set();
}

void CxTCPFileRcver::OnFrame(const uint8_t* frame, size_t size)
{
    FileFrameReader reader(frame, size);
    std::optional<FileTransHeader> h = reader.TakeHeader();
    if (!h)
        return;
    switch (h->m_type) {
    case FILE_FRAME_DATA: {
        std::optional<FileDataBlock> block = TakeDataBlock(reader);
        if (!block)
            return;
        // False means the disk write failed. A block outside the file returns true and is merely
        // dropped, so it does not end the download.
        if (!WriteBlock(block->m_range, block->m_bytes)) {
            m_result = kErrWrite;
            m_running = false;
            return;
        }
        // The last missing byte ends the loop without waiting for the end frame.
        if (IsComplete())
            m_running = false;
        else
            ReportProgress(m_bytesReceived, m_desc.m_size, true, true, BaseRecord());
        break;
    }
    case FILE_FRAME_END:
        // An end before every byte arrived is left to the silence limit.
        if (IsComplete())
            m_running = false;
        break;
    case FILE_FRAME_CANCEL: {
        // Told, not ended: the server's close (or its silence) ends the
        // download with a failure record, which the window acts on.
        FileTransStatus rec = BaseRecord();
        rec.m_state = FT_STATE_CANCELLED;
        PostRecord(rec);
        break;
    }
    default:
        break;
    }
}

// Writes one block at its place and updates the counters. The range test compares the length with
// m_size - offset, which cannot overflow as offset + length could: for a size of 10000 and offset
// 9000, 1000 bytes pass and 1001 are dropped.
bool CxTCPFileRcver::WriteBlock(const FileTransRange& range, const uint8_t* bytes)
{
    // Only blocks inside the file count; anything else is dropped.
    if (range.m_offset < 0 || range.m_length <= 0 || range.m_offset > m_desc.m_size
        || range.m_length > m_desc.m_size - range.m_offset || m_dataFile < 0)
        return true;
    if (!WriteAllAt(m_dataFile, bytes, static_cast<size_t>(range.m_length), range.m_offset))
        return false;

    m_runs.Add(range.m_offset, range.m_offset + range.m_length);
    // The total decides completeness, the prefix decides where to resume. With 0-1000 and
    // 2000-3000 received, the total is 2000 but the count to save is 1000, because a resume must
    // not skip the gap.
    m_bytesReceived = m_runs.Total();
    m_resumeCount = m_runs.ContiguousPrefix();
    // The block is in the data file before the count that covers it is
    // written, so the count never runs ahead of the data.
    if (m_resumeCount - m_savedCount < kResumeSaveStep)
        return true;
    return SaveResumeCount();
}

// Overwrites the 8 bytes in place, lowest byte first: 300000 is stored as E0 93 04 and five zeros.
// m_savedCount moves only after a successful write, so a failed save is tried again later.
bool CxTCPFileRcver::SaveResumeCount()
{
    if (m_resumeFile < 0)
        return true;
    uint8_t raw[8];
    for (int i = 0; i < 8; ++i)
        raw[i] = static_cast<uint8_t>(static_cast<uint64_t>(m_resumeCount) >> (8 * i));
    if (!WriteAllAt(m_resumeFile, raw, sizeof(raw), 0))
        return false;
    m_savedCount = m_resumeCount;
    return true;
}

// Runs at the end of the thread and again from Stop; the second call finds both descriptors at -1
// and does nothing. A failed save is ignored because a lower count merely means more is fetched
// again.
void CxTCPFileRcver::CloseFilesAtEnd()
{
    if (m_dataFile >= 0) {
        g_fileTransOps.m_close(m_dataFile);
        m_dataFile = -1;
    }
    // A resumed download that ends below the count it started from keeps
    // that count: those bytes are still in the data file.
    if (m_resumeFile >= 0 && m_resumeCount > m_savedCount)
        SaveResumeCount();
    if (m_resumeFile >= 0) {
        g_fileTransOps.m_close(m_resumeFile);
        m_resumeFile = -1;
    }
}

// The id test keeps an engine without a file from looking complete when received bytes and size
// are both 0.
bool CxTCPFileRcver::IsComplete() const
{
    return m_bytesReceived == m_desc.m_size && m_desc.m_fileId != 0;
}

// Can be called twice for one file, by the thread and then by Stop. After a success the second
// call finds no data file but an existing target and returns true; after a failed rename it tries
// again.
bool CxTCPFileRcver::Finish()
{
    if (m_desc.m_fileId == 0 || m_desc.m_size == 0 || m_bytesReceived != m_desc.m_size)
        return false;
    if (m_dataFile >= 0) {
        g_fileTransOps.m_close(m_dataFile);
        m_dataFile = -1;
    }
    std::string target = PathToUtf8(JoinPath(m_folder, FileIdText(m_desc.m_fileId)));
    if (RegularFileSize(m_dataPath) >= 0) {
        // rename replaces an older target in one step.
        if (g_fileTransOps.m_rename(m_dataPath.c_str(), target.c_str()) != 0)
            return false;
    } else if (RegularFileSize(target) < 0) {
        return false;
    }
    if (m_resumeFile >= 0) {
        g_fileTransOps.m_close(m_resumeFile);
        m_resumeFile = -1;
    }
    // Removed only once the target is in place, since until then the count is needed to resume.
    g_fileTransOps.m_unlink(m_resumePath.c_str());
    return true;
}

void CxTCPFileRcver::ReportDone()
{
    if (m_desc.m_fileId == 0)
        return;
    FileTransStatus rec = BaseRecord();
    rec.m_percent = 100;
    rec.m_state = FT_STATE_RECV_DONE;
    // Unsigned subtraction stays right when the tick count wraps. An elapsed time of 0 is passed
    // on as 5, so Speed is not given a zero duration.
    uint32_t elapsed = Now() - m_startTime;
    rec.m_speed = Speed(m_bytesReceived, elapsed == 0 ? 5 : elapsed);
    PostRecord(rec);
}

// The percentage is 100 here as well, so only the state tells failure from success. The signed
// test also catches a start time later than now: start 1000 and now 990 give -10, and 5 is used.
void CxTCPFileRcver::ReportFailed()
{
    FileTransStatus rec = BaseRecord();
    rec.m_percent = 100;
    rec.m_state = FT_STATE_RECV_FAILED;
    uint32_t elapsed = Now() - m_startTime;
    rec.m_speed = Speed(m_bytesReceived, static_cast<int32_t>(elapsed) < 1 ? 5 : elapsed);
    PostRecord(rec);
}

// Unlike CloseFilesAtEnd it writes no count, because PrepareFiles calls it when m_desc already
// describes the new file while m_resumeCount still belongs to the previous one.
void CxTCPFileRcver::CloseFiles()
{
    if (m_dataFile >= 0) {
        g_fileTransOps.m_close(m_dataFile);
        m_dataFile = -1;
    }
    if (m_resumeFile >= 0) {
        g_fileTransOps.m_close(m_resumeFile);
        m_resumeFile = -1;
    }
}

// The shutdown wakes a thread waiting on the socket, and the close waits for the join so that the
// descriptor number cannot be reused while the thread still reads from it. Must not be called on
// the receive thread, which it joins.
void CxTCPFileRcver::Stop()
{
    m_running = false;
    int sock = m_socket.exchange(-1);
    ShutdownSocket(sock);
    if (m_thread.joinable())
        m_thread.join();
    if (sock >= 0)
        close(sock);
    // Has to precede Reset, which clears the paths, size and counts that Finish and
    // CloseFilesAtEnd work with.
    if (IsComplete())
        Finish();
    CloseFilesAtEnd();
    Reset();
}

// Address, port and folder are kept, so another RecvFile can follow without a new InitRecv.
void CxTCPFileRcver::Reset()
{
    m_running = false;
    m_bytesReceived = 0;
    m_runs.Clear();
    m_desc = FileTransDescriptor();
    m_dataPath.clear();
    m_resumePath.clear();
    m_startTime = 1;
    m_lastReport = 1;
    m_resumeCount = 0;
    m_savedCount = 0;
    m_resumeOffset = 0;
    m_result = 0;
}
