// Helpers of the file-transfer tests.
#include "FileTransTestUtil.h"

#include "client/core/MD5.h"
#include "client/core/TextHelpers.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace {

// Everything the tests write (data folder included) goes below one fresh
// folder, removed again when the test program ends.
struct CTempRoot
{
    // The members are initialised before this body runs, so m_path is already filled here although
    // it is declared below. g_root is built during static initialisation, which puts the variable
    // in place before the first test asks for the data folder.
    CTempRoot() { setenv("KIRAVO_DATA_ROOT", (m_path + "data").c_str(), 1); }
    testsupport::TempDir m_dir;
    // Has to stay below m_dir: members are initialised in declaration order, and this one reads
    // m_dir.
    std::string m_path = m_dir.Path();
};
const CTempRoot g_root;

// Ends in '/'.
const std::string& TempRoot()
{
    return g_root.m_path;
}

} // namespace

bool CRecordingWindow::Post(HWND, UINT msg, WPARAM, LPARAM lParam)
{
    {
        std::lock_guard guard(*m_lock);
        m_messages.push_back({msg, lParam});
    }
    // Notifies after the lock is released, so a woken waiter does not run straight into a mutex
    // that is still held.
    m_changed.notify_all();
    return true;
}

bool CRecordingWindow::WaitForCount(size_t count, uint32_t timeoutMs)
{
    std::unique_lock guard(*m_lock);
    // Counts every message since the window was made, not just new ones. The predicate also covers
    // messages that came before the wait, and spurious wake-ups.
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_messages.size() >= count; });
}

std::vector<CRecordingWindow::Posted> CRecordingWindow::Messages()
{
    // Returns a copy made under the lock, so callers can walk it while other threads go on
    // posting.
    std::lock_guard guard(*m_lock);
    return m_messages;
}

std::vector<FileTransStatus> ClaimAll(CRecordingWindow& wnd, const std::function<bool(LPARAM, FileTransStatus&)>& claim)
{
    std::vector<FileTransStatus> out;
    for (const auto& m : wnd.Messages()) {
        FileTransStatus rec;
        if (claim(m.m_token, rec))
            out.push_back(rec);
    }
    return out;
}

// A closed range test, so it holds only while the final states have consecutive values.
bool IsFinalState(uint16_t state)
{
    // A cancel is told; the download still ends with its own record.
    return state >= FT_STATE_SEND_FAILED && state <= FT_STATE_RECV_DONE;
}

bool WaitForFinal(CRecordingWindow& wnd, const std::function<bool(LPARAM, FileTransStatus&)>& claim,
                  std::vector<FileTransStatus>& records, uint32_t timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t seen = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        // Asks for one message more than those already handled, in slices of 20 ms so that the
        // deadline is looked at regularly.
        wnd.WaitForCount(seen + 1, 20);
        auto messages = wnd.Messages();
        // seen carries over between rounds, so each token is offered to claim once.
        for (; seen < messages.size(); ++seen) {
            FileTransStatus rec;
            if (claim(messages[seen].m_token, rec))
                records.push_back(rec);
        }
        for (const auto& r : records) {
            if (IsFinalState(r.m_state))
                return true;
        }
    }
    return false;
}

std::string MakeTempFolder(const std::string& name)
{
    static int counter = 0;
    // The counter is shared by all names, so two calls with the same name still get different
    // folders, such as a_1 and a_2.
    std::string path = TempRoot() + name + "_" + std::to_string(++counter);
    std::filesystem::create_directories(path);
    return path;
}

std::vector<uint8_t> MakeContent(size_t size, uint32_t seed)
{
    // The generator's sequence is fixed by the standard: the same seed and size give the same
    // bytes in each run.
    std::mt19937 gen(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(gen());
    return bytes;
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path)
{
    return std::filesystem::exists(path);
}

uint64_t FileSize(const std::string& path)
{
    // The error_code form does not throw; a missing file gives 0, just as an empty one does.
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

std::string Md5Hex(const std::vector<uint8_t>& bytes)
{
    CMD5 md5;
    md5.Update(bytes.data(), bytes.size());
    return md5.HexDigest();
}

// Saves the shared timings before the body changes them in place. They are reached by reference,
// so the change holds for the whole program until the destructor writes the copy back.
CShortTimings::CShortTimings() : m_saved(DefaultFileTransTimings())
{
    FileTransTimings& t = DefaultFileTransTimings();
    // Long enough that a loaded machine's pauses do not pass for silence.
    t.m_connectMs = 1000;
    t.m_senderFrameBudgetMs = 1000;
    t.m_senderDataBudgetMs = 2000;
    t.m_rcverFrameBudgetMs = 1000;
    t.m_silenceLimitMs = 1000;
    t.m_udpSilenceMs = 1000;
    t.m_udpSilenceCheckMs = 100;
}

CShortTimings::~CShortTimings()
{
    DefaultFileTransTimings() = m_saved;
}
