// Fuzzes the download side in memory: the frame stream that cuts received
// bytes into frames, and the download engine's resume decision and frame
// handling, with its files kept in memory behind the engine's file seam.
//
// Input: u16 size selector (file size 1..8192), u8 flags (bit 0: a data file
// is there before, bit 1: a resume file is there, bits 2-7: how the stream
// is cut into receives), u16 size of that data file, u16 count in that resume
// file, then the received bytes.
#include "client/filetrans/CxTCPFileRcver.h"
#include "client/filetrans/FileTransFrames.h"
#include "client/filetrans/FileTransPaths.h"
#include "client/filetrans/FrameStream.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr char kFolder[] = "/nonexistent/kiravo_fuzz";
constexpr const char* kPaths[] = {"/nonexistent/kiravo_fuzz/1_tf", "/nonexistent/kiravo_fuzz/1_pf",
                                  "/nonexistent/kiravo_fuzz/1"};
enum Slot { kData, kResume, kDone, kSlots };

// The engine's three files, kept in memory; `written` marks each byte that
// came in through a write (or was there before the download started).
struct MemFile
{
    bool exists = false;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> written;
};
MemFile g_files[kSlots];
int g_fdSlot[16]; // fd - kFirstFd -> slot, -1 when closed
constexpr int kFirstFd = 1000;
int g_resumeWrites = 0;

int SlotOf(const char* path)
{
    for (int i = 0; i < kSlots; ++i) {
        if (strcmp(path, kPaths[i]) == 0)
            return i;
    }
    return -1;
}

MemFile* ByFd(int fd)
{
    if (fd < kFirstFd || fd >= kFirstFd + 16 || g_fdSlot[fd - kFirstFd] < 0)
        return nullptr;
    MemFile& f = g_files[g_fdSlot[fd - kFirstFd]];
    return f.exists ? &f : nullptr;
}

int MemOpen(const char* path, int flags, mode_t)
{
    int slot = SlotOf(path);
    if (slot < 0 || (!g_files[slot].exists && !(flags & O_CREAT))) {
        errno = ENOENT;
        return -1;
    }
    MemFile& f = g_files[slot];
    if (!f.exists || (flags & O_TRUNC)) {
        f.exists = true;
        f.bytes.clear();
        f.written.clear();
    }
    for (int i = 0; i < 16; ++i) {
        if (g_fdSlot[i] < 0) {
            g_fdSlot[i] = slot;
            return kFirstFd + i;
        }
    }
    errno = EMFILE;
    return -1;
}

int MemClose(int fd)
{
    if (fd < kFirstFd || fd >= kFirstFd + 16 || g_fdSlot[fd - kFirstFd] < 0)
        return -1;
    g_fdSlot[fd - kFirstFd] = -1;
    return 0;
}

ssize_t MemPread(int fd, void* buf, size_t len, off_t offset)
{
    MemFile* f = ByFd(fd);
    if (!f || offset < 0)
        return -1;
    if (static_cast<size_t>(offset) >= f->bytes.size())
        return 0;
    size_t n = std::min(len, f->bytes.size() - static_cast<size_t>(offset));
    memcpy(buf, f->bytes.data() + offset, n);
    return static_cast<ssize_t>(n);
}

ssize_t MemPwrite(int fd, const void* buf, size_t len, off_t offset)
{
    MemFile* f = ByFd(fd);
    if (!f || offset < 0 || offset > (1 << 20))
        return -1;
    size_t end = static_cast<size_t>(offset) + len;
    if (end > f->bytes.size()) {
        f->bytes.resize(end, 0);
        f->written.resize(end, 0);
    }
    memcpy(f->bytes.data() + offset, buf, len);
    memset(f->written.data() + offset, 1, len);
    if (f == &g_files[kResume])
        ++g_resumeWrites;
    return static_cast<ssize_t>(len);
}

int MemFtruncate(int fd, off_t length)
{
    MemFile* f = ByFd(fd);
    if (!f || length < 0 || length > (1 << 20))
        return -1;
    f->bytes.resize(static_cast<size_t>(length), 0);
    f->written.resize(static_cast<size_t>(length), 0);
    return 0;
}

void FillStat(const MemFile& f, struct stat* st)
{
    memset(st, 0, sizeof(*st));
    st->st_mode = S_IFREG | 0644;
    st->st_size = static_cast<off_t>(f.bytes.size());
}

int MemFstat(int fd, struct stat* st)
{
    MemFile* f = ByFd(fd);
    if (!f)
        return -1;
    FillStat(*f, st);
    return 0;
}

int MemStat(const char* path, struct stat* st)
{
    int slot = SlotOf(path);
    if (slot < 0 || !g_files[slot].exists) {
        errno = ENOENT;
        return -1;
    }
    FillStat(g_files[slot], st);
    return 0;
}

int MemRename(const char* from, const char* to)
{
    int a = SlotOf(from), b = SlotOf(to);
    if (a < 0 || b < 0 || !g_files[a].exists)
        return -1;
    if (a != b) {
        std::swap(g_files[a], g_files[b]);
        g_files[a].exists = false;
    }
    return 0;
}

int MemUnlink(const char* path)
{
    int slot = SlotOf(path);
    if (slot < 0 || !g_files[slot].exists)
        return -1;
    g_files[slot].exists = false;
    return 0;
}

void ResetFiles()
{
    for (MemFile& f : g_files) {
        f.exists = false;
        f.bytes.clear();
        f.written.clear();
    }
    for (int& slot : g_fdSlot)
        slot = -1;
}

CxTCPFileRcver& Engine()
{
    static CxTCPFileRcver* engine = [] {
        g_fileTransOps = FileTransFileOps{&MemOpen, &MemClose, &MemPread, &MemPwrite, &MemFtruncate,
                                          &MemFstat, &MemStat, &MemRename, &MemUnlink};
        auto* e = new CxTCPFileRcver; // lives for the process
        e->InitRecv(-1, 0, 0, std::wstring(kFolder, kFolder + sizeof(kFolder) - 1));
        return e;
    }();
    return *engine;
}

uint16_t Get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Every byte below the count in the resume file is in the data file.
void CheckResumeCount(int64_t size)
{
    const MemFile& pf = g_files[kResume];
    if (!pf.exists || pf.bytes.size() != 8)
        return;
    int64_t count = 0;
    for (int i = 7; i >= 0; --i)
        count = static_cast<int64_t>((static_cast<uint64_t>(count) << 8) | pf.bytes[i]);
    if (count < 0 || count > size)
        abort();
    if (count == 0)
        return;
    const MemFile& tf = g_files[kData];
    if (!tf.exists || tf.written.size() < static_cast<size_t>(count))
        abort(); // counts bytes the data file does not have
    if (memchr(tf.written.data(), 0, static_cast<size_t>(count)))
        abort(); // counts a byte that never arrived
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kLead = 7;
    if (size < kLead)
        return 0;
    CxTCPFileRcver& engine = Engine();
    ResetFiles();

    FileTransDescriptor desc;
    desc.m_fileId = 1;
    desc.m_size = 1 + Get16(data) % 8192;
    uint8_t flags = data[2];
    if (flags & 1) {
        MemFile& f = g_files[kData];
        f.exists = true;
        size_t n = Get16(data + 3) % static_cast<size_t>(2 * desc.m_size + 1);
        f.bytes.assign(n, 0x5A);
        f.written.assign(n, 1);
    }
    if (flags & 2) {
        MemFile& f = g_files[kResume];
        f.exists = true;
        uint16_t count = Get16(data + 5);
        f.bytes = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8), 0, 0, 0, 0, 0, 0};
        f.written.assign(8, 1);
    }
    if (engine.PrepareFiles(desc) < 0)
        return 0;
    if (engine.GetResumeOffset() < 0 || engine.GetResumeOffset() > desc.m_size)
        abort();

    // The stream is received in pieces of 1 to 4096 bytes; each frame it
    // hands out must be the next frame of the input cut in one piece.
    const uint8_t* in = data + kLead;
    size_t inSize = size - kLead;
    FileFrameReader whole(in, inSize);
    static CFrameStream stream(kDownloadBuffer, 4096);
    stream.Clear();
    uint32_t cut = flags >> 2;
    size_t fed = 0;
    bool ended = false;
    while (!ended && fed < inSize) {
        cut = cut * 1103515245u + 12345u;
        size_t room = 0;
        uint8_t* to = stream.Room(room);
        size_t n = std::min({room, inSize - fed, static_cast<size_t>(1 + (cut >> 16) % 4096)});
        memcpy(to, in + fed, n);
        stream.Commit(n);
        fed += n;
        for (;;) {
            const uint8_t* frame = nullptr;
            size_t frameSize = 0;
            CFrameStream::Front front = stream.Next(frame, frameSize);
            if (front == CFrameStream::Front::kTooLong) {
                ended = true;
                break;
            }
            if (front != CFrameStream::Front::kFrame)
                break;
            const uint8_t* head = whole.Take(FileTransHeader::kSize);
            if (!head || frameSize != FileTransHeader::kSize + DecodeHeader(head).m_payloadLen
                || !whole.Take(frameSize - FileTransHeader::kSize) || memcmp(head, frame, frameSize) != 0)
                abort(); // the stream handed out something other than the next frame
            int resumeWrites = g_resumeWrites;
            engine.OnFrame(frame, frameSize);
            if (engine.GetBytesReceived() > desc.m_size || engine.GetResumeCount() > engine.GetBytesReceived())
                abort(); // counted a byte twice or one outside the file
            if (g_resumeWrites != resumeWrites)
                CheckResumeCount(desc.m_size);
        }
    }
    // The end of the download: the final count is written, or the file is
    // put in place.
    bool complete = engine.IsComplete();
    engine.Stop();
    CheckResumeCount(desc.m_size);
    const MemFile& done = g_files[kDone];
    if (complete != done.exists)
        abort();
    if (complete) {
        if (done.bytes.size() != static_cast<size_t>(desc.m_size) || g_files[kResume].exists)
            abort();
        if (memchr(done.written.data(), 0, done.written.size()))
            abort(); // a finished file with a byte that never arrived
    }
    return 0;
}
