// Fuzzes the frame reader and the download engine's frame handling: the
// input is a size prefix and a stream of frames as they would arrive.
#include "client/filetrans/CxTCPFileRcver.h"
#include "client/filetrans/FileTransFrames.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

CxTCPFileRcver& Engine()
{
    static CxTCPFileRcver* engine = [] {
        char tmpl[] = "/tmp/kiravo_ftfuzz_XXXXXX";
        std::string folder = mkdtemp(tmpl) ? tmpl : "/tmp";
        auto* e = new CxTCPFileRcver; // lives for the process
        e->InitRecv(-1, 0, 0, std::wstring(folder.begin(), folder.end()));
        return e;
    }();
    return *engine;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    FileTransDescriptor desc;
    desc.m_fileId = 1;
    desc.m_size = 1 + ((data[0] | (data[1] << 8)) % 8192);
    CxTCPFileRcver& engine = Engine();
    if (engine.PrepareFiles(desc) < 0)
        return 0;

    FileFrameReader stream(data + 2, size - 2);
    while (const uint8_t* head = stream.Take(FileTransHeader::kSize)) {
        FileTransHeader h = DecodeHeader(head);
        // What the engine's reader does with a frame larger than its buffer.
        if (h.m_payloadLen > kDownloadBuffer - FileTransHeader::kSize)
            break;
        const uint8_t* payload = stream.Take(h.m_payloadLen);
        if (!payload)
            break;
        // The engine gets the frame in one buffer, header first.
        std::string frame(reinterpret_cast<const char*>(head), FileTransHeader::kSize);
        frame.append(reinterpret_cast<const char*>(payload), h.m_payloadLen);
        engine.OnFrame(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
        if (engine.GetBytesReceived() > desc.m_size || engine.GetResumeCount() > engine.GetBytesReceived())
            abort(); // counted a byte twice or one outside the file
    }
    return 0;
}
