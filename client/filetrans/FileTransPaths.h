// Paths and file access shared by the engines and the transfer session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// folder + '/' + name, without doubling a '/' that the folder already ends in.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);
// "%I64d" of a file id.
std::wstring FileIdText(int64_t fileId);
// The UTF-8 text of path, for the file system calls.
std::string PathToUtf8(const std::wstring& path);

// At most maxBytes of UTF-8, cut before a character that would not fit.
std::string CutUtf8(const std::string& text, size_t maxBytes);
// The descriptor name taken from a path: the part after the last '/', at
// most 63 UTF-8 bytes; a name that must be cut keeps its extension (from the
// last dot) at the end.
std::string FileNameForDescriptor(const std::wstring& path);

bool IsRegularFileW(const std::wstring& path);
bool IsDirectoryW(const std::wstring& path);
// Opens a sender's file into `fd` (kept even when unfit: the engine closes
// it); false unless a regular file, whose size then goes to `size`.
bool OpenFileToSend(const std::wstring& path, int& fd, int64_t& size);

// The download engine's file calls, and every block write of the engines,
// go through this table so that tests can make them fail (a full disk) and
// the fuzz target can keep its files in memory. Each entry keeps the
// contract of the POSIX call it is named after.
struct FileTransFileOps
{
    int (*m_open)(const char* path, int flags, mode_t mode);
    int (*m_close)(int fd);
    ssize_t (*m_pread)(int fd, void* buf, size_t len, off_t offset);
    ssize_t (*m_pwrite)(int fd, const void* buf, size_t len, off_t offset);
    int (*m_ftruncate)(int fd, off_t length);
    int (*m_fstat)(int fd, struct stat* st);
    int (*m_stat)(const char* path, struct stat* st);
    int (*m_rename)(const char* from, const char* to);
    int (*m_unlink)(const char* path);
};
extern FileTransFileOps g_fileTransOps;
// The operating system's calls.
FileTransFileOps SystemFileTransOps();

// Writes all of len at offset through the seam; false on any failure.
bool WriteAllAt(int fd, const void* buf, size_t len, int64_t offset);
