// Shared pieces of the file-transfer tests: a window that records posted
// status records, temporary folders and file helpers.
#pragma once

#include "client/filetrans/CxFileTransBase.h"
#include "platform/MessagePost.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A window stand-in: queues every posted message. Claim turns the tokens
// into records through whoever posted them.
class CRecordingWindow : public platform::IMessageTarget
{
public:
    struct Posted
    {
        UINT m_msg;
        LPARAM m_token;
    };

    CRecordingWindow() { m_hwnd = platform::RegisterMessageTarget(this); }
    ~CRecordingWindow() override { platform::UnregisterMessageTarget(m_hwnd); }
    HWND Handle() const { return m_hwnd; }

    bool Post(HWND, UINT msg, WPARAM, LPARAM lParam) override;
    // Waits (watchdog: timeoutMs) until count messages have arrived.
    bool WaitForCount(size_t count, uint32_t timeoutMs = 10000);
    std::vector<Posted> Messages();

private:
    HWND m_hwnd = nullptr;
    // On the heap: a lock of a window on one test's stack would share its
    // address with a lock of another type on the next test's stack, and
    // ThreadSanitizer (which sees no end of a std::mutex) would take the two
    // for one and report an inversion between unrelated tests.
    std::unique_ptr<std::mutex> m_lock = std::make_unique<std::mutex>();
    std::condition_variable m_changed;
    std::vector<Posted> m_messages;
};

// Claims every message of the window through claim (engine or session) and
// returns the records in order; a token nobody holds is left out.
std::vector<FileTransStatus> ClaimAll(CRecordingWindow& wnd, const std::function<bool(LPARAM, FileTransStatus&)>& claim);
// Waits until a record with one of the final states (2 to 6) was posted.
bool WaitForFinal(CRecordingWindow& wnd, const std::function<bool(LPARAM, FileTransStatus&)>& claim,
                  std::vector<FileTransStatus>& records, uint32_t timeoutMs = 10000);
bool IsFinalState(uint16_t state);

// A fresh folder under the test run's temporary root, ending without '/'.
std::string MakeTempFolder(const std::string& name);
std::vector<uint8_t> MakeContent(size_t size, uint32_t seed);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
uint64_t FileSize(const std::string& path);
std::string Md5Hex(const std::vector<uint8_t>& bytes);

// Short waits for the tests; restores the defaults when it goes.
class CShortTimings
{
public:
    CShortTimings();
    ~CShortTimings();

private:
    FileTransTimings m_saved;
};
