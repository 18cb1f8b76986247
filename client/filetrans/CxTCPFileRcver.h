// Download of one file from the file server over one TCP connection into a
// folder, with resume: the data file "<id>_tf" has the full size from the
// start, the resume file "<id>_pf" holds the count of bytes received without
// a gap, and a later download of the same id into the same folder continues
// 4096 bytes before that count. The finished file is renamed to "<id>".
// Every file call goes through g_fileTransOps.
#pragma once

#include "client/filetrans/CxFileTransBase.h"
#include "client/filetrans/CxTCPBase.h"
#include "client/filetrans/ReceivedRuns.h"
#include "platform/Sync.h"

#include <atomic>
#include <string>
#include <thread>

class CxTCPFileRcver : public CxTCPBase, public CxFileTransBase
{
public:
    // Error codes of RecvFile and of the state 3 record.
    static constexpr int kErrNoConnection = -1;
    static constexpr int kErrEmptyFile = -5;
    static constexpr int kErrFiles = -100;      // resume or data file cannot be opened or created
    static constexpr int kErrShortFrame = -200; // header or payload short, or a frame too long for the buffer
    static constexpr int kErrWrite = -300;      // a block or the finished file could not be written
    static constexpr int kErrSilence = -500;    // nothing arrived for longer than the silence limit
    // A download ended by Stop reports state 3 with error 0.

    static constexpr int64_t kResumeBack = 4096;
    // The resume count is rewritten once it has grown by this much, and when
    // the download ends; it never counts a byte not yet written to the data
    // file, it only lags behind it.
    static constexpr int64_t kResumeSaveStep = 256 * 1024;
    // One socket read takes up to this much, many frames at a time.
    static constexpr size_t kReceiveChunk = 64 * 1024;

    CxTCPFileRcver();
    ~CxTCPFileRcver() override;

    int Connect(int, uint32_t, uint16_t) override { return kFailed; }
    int SendFile(const std::wstring&, FileTransDescriptor*) override { return kFailed; }
    // The socket argument is not used. Creates the folder. kDone.
    int InitRecv(int sock, uint32_t ip, uint16_t port, const std::wstring& folder) override;
    // kDone (thread started), kErrEmptyFile, kErrNoConnection or kErrFiles.
    int RecvFile(const FileTransDescriptor* desc) override;
    // Ends the thread and the connection, puts a complete file in place and
    // returns the engine to idle.
    void Stop() override;

    // Opens the data and resume files for the descriptor in the folder of
    // InitRecv and sets the counters from the resume file: the offset to
    // request from, or -100. RecvFile calls it once connected. A data file
    // shorter than the count claims starts the download over from 0.
    int64_t PrepareFiles(const FileTransDescriptor& desc);
    // Handles one received frame (header and payload); the download thread
    // calls it for every frame.
    void OnFrame(const uint8_t* frame, size_t size);

    bool IsComplete() const;
    int64_t GetResumeOffset() const { return m_resumeOffset; }
    int64_t GetBytesReceived() const { return m_bytesReceived; }
    int64_t GetResumeCount() const { return m_resumeCount; }
    bool IsRunning() const { return m_running; }

private:
    void ReceiveThread();
    void SendRequest();
    bool WriteBlock(const FileTransRange& range, const uint8_t* bytes);
    bool SaveResumeCount();
    // Writes the final resume count and closes both files.
    void CloseFilesAtEnd();
    int64_t ReadResumeCount();
    bool Finish();
    void ReportDone();
    void ReportFailed();
    void Reset();
    void CloseFiles();
    FileTransStatus BaseRecord() const;

    std::atomic<int> m_socket{-1};
    uint32_t m_ip = 0;
    uint16_t m_port = 0;
    std::wstring m_folder;
    int m_dataFile = -1;
    std::string m_dataPath; // UTF-8, as the file calls take it
    FileTransDescriptor m_desc;
    int64_t m_bytesReceived = 0; // each byte of the file counted once
    CReceivedRuns m_runs;
    std::thread m_thread;
    platform::Event m_threadEnded{true, false};
    std::atomic<bool> m_running{false};
    std::string m_resumePath;
    int m_resumeFile = -1;
    int64_t m_resumeCount = 0;
    int64_t m_savedCount = 0; // the count in the resume file
    int64_t m_resumeOffset = 0;
    int m_result = 0;
};
