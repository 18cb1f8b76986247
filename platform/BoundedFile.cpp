// The bounded whole-file reader: open without blocking, check what was opened,
// read at most one byte more than allowed.
#include "platform/BoundedFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::atomic<ReadFunction> g_read{&::read};

struct Fd
{
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
};

} // namespace

void SetBoundedFileReadFunction(ReadFunction read)
{
    g_read = read ? read : &::read;
}

FileReadResult ReadBoundedFile(const std::string& path, size_t maxBytes, std::string& bytes)
{
    bytes.clear();
    maxBytes = std::min(maxBytes, static_cast<size_t>(-1) - 1); // room for the one byte past it
    // O_NONBLOCK: opening a FIFO without a writer would wait otherwise.
    Fd file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return FileReadResult::kMissing;
        return errno == ENXIO ? FileReadResult::kNotRegular : FileReadResult::kUnreadable;
    }
    struct stat st {};
    if (fstat(file.fd, &st) != 0)
        return FileReadResult::kUnreadable;
    if (!S_ISREG(st.st_mode))
        return FileReadResult::kNotRegular;
    if (static_cast<unsigned long long>(st.st_size) > maxBytes)
        return FileReadResult::kTooLarge;
    try {
        // The size may change while we read (or be 0 for a generated file):
        // read until the end, stopping one byte past the limit.
        bytes.resize(static_cast<size_t>(st.st_size) < maxBytes ? static_cast<size_t>(st.st_size) + 1 : maxBytes + 1);
    } catch (...) {
        return FileReadResult::kTooLarge; // more than this process can hold
    }
    size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > maxBytes)
                break;
            try {
                bytes.resize(std::min(maxBytes + 1, got + std::max<size_t>(got, 4096)));
            } catch (...) {
                bytes.clear();
                return FileReadResult::kTooLarge;
            }
        }
        ssize_t n = g_read.load()(file.fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            bytes.clear();
            return FileReadResult::kUnreadable;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got > maxBytes) {
        bytes.clear();
        return FileReadResult::kTooLarge;
    }
    bytes.resize(got);
    return FileReadResult::kOk;
}

} // namespace platform
