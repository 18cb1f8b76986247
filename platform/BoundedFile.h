// Reading a whole file from disk without trusting what the path names: only a
// regular file, at most a given size, failures as results (never an
// exception), and never a wait on a FIFO, a socket or a device.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace platform {

enum class FileReadResult
{
    kOk,
    kMissing,    // nothing at the path
    kNotRegular, // a folder, FIFO, socket or device
    kTooLarge,   // more bytes than the caller allows (or memory holds)
    kUnreadable, // no permission, or a read failed
};

// Reads the file at `path` into `bytes` when it is a regular file of at most
// `maxBytes` bytes; on any other result `bytes` is left empty.
FileReadResult ReadBoundedFile(const std::string& path, size_t maxBytes, std::string& bytes);

// The read call, replaceable by tests to show a failing disk.
using ReadFunction = ssize_t (*)(int fd, void* buffer, size_t count);
void SetBoundedFileReadFunction(ReadFunction read);

} // namespace platform
