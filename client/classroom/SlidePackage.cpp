// Unpacks a KRL slide package into one JPEG file per slide.
//
// Package (little-endian, packed):
//   0  3      "krl"
//   3  u32    header length L = 6 + name length
//   7  u16    slide count N
//   9  L - 6  name (skipped)
// then N slides: u32 size S, u16 index, S bytes of JPEG.
#include "client/classroom/SlidePackage.h"

#include "client/core/LogFile.h"
#include "client/core/TextHelpers.h"
#include "platform/Folders.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace {

constexpr size_t kChunk = 4096;

struct FileCloser
{
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

bool ReadExact(FILE* f, uint8_t* out, size_t n)
{
    return std::fread(out, 1, n, f) == n;
}

bool AtEnd(FILE* f)
{
    const int c = std::fgetc(f);
    if (c == EOF)
        return true;
    std::ungetc(c, f);
    return false;
}

uint32_t U32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t U16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// "Slide<index>.jpg"; a later slide with an index already used in this
// package gets "Slide<index>_<n>.jpg" (n = 2, 3, ... for its occurrence), a
// name no first occurrence can have, so no slide overwrites another. The
// index is unsigned, so the name holds only digits besides the fixed text.
std::wstring SlideFileName(uint16_t index, unsigned occurrence)
{
    if (occurrence <= 1)
        return FormatWide(L"Slide%d.jpg", static_cast<int>(index));
    return FormatWide(L"Slide%d_%u.jpg", static_cast<int>(index), occurrence);
}

void Log(const wchar_t* format, const std::wstring& path)
{
    CLogFile::GetInstance().Write(format, path.c_str());
}

// Copies up to `size` bytes into a new file; true when all of them arrived.
// False with `ended` set when the package ends first; other failures are logged.
bool CopySlide(FILE* in, const std::wstring& outPath, uint32_t size, bool& ended)
{
    ended = false;
    FilePtr out(std::fopen(WideToUtf8String(outPath).c_str(), "wb"));
    if (!out) {
        CLogFile::GetInstance().Write(L"Error : Unzip KRL file, open slide file(%s) failed, err=%d", outPath.c_str(),
                                      errno);
        return false;
    }
    uint8_t buffer[kChunk];
    uint32_t left = size;
    while (left > 0) {
        const size_t want = left < kChunk ? left : kChunk;
        const size_t got = std::fread(buffer, 1, want, in);
        if (got < want && std::ferror(in)) {
            CLogFile::GetInstance().Write(L"Error : Unzip KRL file, read slide file data failed");
            return false;
        }
        if (got > 0 && std::fwrite(buffer, 1, got, out.get()) != got) {
            CLogFile::GetInstance().Write(L"Error : Unzip KRL file, write slide file data failed");
            return false;
        }
        left -= static_cast<uint32_t>(got);
        if (got < want) {
            ended = true;
            return false;
        }
    }
    if (std::fclose(out.release()) != 0) {
        CLogFile::GetInstance().Write(L"Error : Unzip KRL file, write slide file data failed");
        return false;
    }
    return true;
}

} // namespace

bool UnpackSlidePackage(const std::wstring& packagePath, const std::wstring& targetFolder, DocPageList& pages)
{
    pages.Clear();
    const std::string path8 = WideToUtf8String(packagePath);
    if (!platform::PathExists(path8)) {
        Log(L"Error : Unzip KRL file, but the file is not exsited(%s)!", packagePath);
        return false;
    }
    FilePtr in(std::fopen(path8.c_str(), "rb"));
    if (!in) {
        CLogFile::GetInstance().Write(L"Error : Unzip KRL file, open file(%s) failed, err=%d", packagePath.c_str(),
                                      errno);
        return false;
    }

    uint8_t head[9];
    if (!ReadExact(in.get(), head, 3)) {
        Log(L"Error : Unzip KRL file(%s), read first three fixed bytes failed!", packagePath);
        return false;
    }
    if (std::memcmp(head, "krl", 3) != 0) {
        Log(L"Error : Unzip KRL file(%s), but this file is not KRL file format", packagePath);
        return false;
    }
    if (!ReadExact(in.get(), head + 3, 4)) {
        Log(L"Error : Unzip KRL file(%s), read header length value failed", packagePath);
        return false;
    }
    if (!ReadExact(in.get(), head + 7, 2)) {
        Log(L"Error : Unzip KRL file(%s), read slide count failed", packagePath);
        return false;
    }
    const uint32_t headerLength = U32(head + 3);
    const uint16_t count = U16(head + 7);
    if (headerLength < 6) {
        CLogFile::GetInstance().Write(L"Error : Unzip KRL file(%s), header length %u is below 6", packagePath.c_str(),
                                      headerLength);
        return false;
    }

    // The name is not used: skip it, but only as far as the file goes.
    const uint64_t nameLength = headerLength - 6u;
    struct stat st {};
    if (fstat(fileno(in.get()), &st) != 0 || static_cast<uint64_t>(st.st_size) < 9 + nameLength ||
        fseeko(in.get(), static_cast<off_t>(nameLength), SEEK_CUR) != 0) {
        Log(L"Error : Unzip KRL file(%s), read file name failed", packagePath);
        return false;
    }

    std::wstring folder = targetFolder.empty() ? packagePath + L"_p" : targetFolder;
    platform::CreateDirectories(WideToUtf8String(folder));
    if (folder.back() != L'/')
        folder += L'/';

    std::unordered_map<uint16_t, unsigned> seen;
    std::vector<std::wstring> written;
    for (unsigned slide = 1; slide <= count; ++slide) {
        if (AtEnd(in.get())) {
            CLogFile::GetInstance().Write(L"Error : Unzip KRL file(%s), the file ends before slide %u of %u",
                                          packagePath.c_str(), slide, static_cast<unsigned>(count));
            break;
        }
        uint8_t slideHead[6];
        if (!ReadExact(in.get(), slideHead, 4)) {
            Log(L"Error : Unzip KRL file(%s), read slide picture size failed", packagePath);
            break;
        }
        if (!ReadExact(in.get(), slideHead + 4, 2)) {
            Log(L"Error : Unzip KRL file(%s), read slide picture index failed", packagePath);
            break;
        }
        const uint16_t index = U16(slideHead + 4);
        const std::wstring outPath = folder + SlideFileName(index, ++seen[index]);
        bool ended = false;
        if (!CopySlide(in.get(), outPath, U32(slideHead), ended)) {
            if (ended)
                CLogFile::GetInstance().Write(L"Error : Unzip KRL file(%s), the file ends inside slide %u of %u",
                                              packagePath.c_str(), slide, static_cast<unsigned>(count));
            break;
        }
        written.push_back(outPath);
    }
    in.reset();

    if (written.size() != count)
        return false; // slide files already written stay on disk
    pages.m_paths = std::move(written);
    pages.m_total = count;
    pages.m_current = 1;
    return true;
}
