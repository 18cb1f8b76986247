// CxRecorder: frame source -> WMV2 and microphone -> WMA2 into asfmux -> file.
#include "media/video/CxRecorder.h"

#include "media/common/MediaLog.h"
#include "media/video/AsfHeaderTexts.h"
#include "media/video/RecordProfile.h"

#include <ctime>

using platform::media::CGraphDevice;
using platform::media::GraphDeviceKind;
using platform::media::GraphState;

namespace {

// Room left in the header for the texts the muxer does not write.
constexpr int kHeaderRoomBytes = 1024;

std::string AudioCaps(const WAVEFORMATEX& format)
{
    return std::string("audio/x-raw,format=") + (format.wBitsPerSample == 8 ? "U8" : "S16LE") +
           ",layout=interleaved,rate=" + std::to_string(format.nSamplesPerSec) +
           ",channels=" + std::to_string(format.nChannels);
}

std::string Description()
{
    time_t now = time(nullptr);
    struct tm local {};
    int year = 0, month = 0, day = 0, hour = -1, minute = -1, second = -1;
    if (localtime_r(&now, &local)) {
        year = local.tm_year + 1900;
        month = local.tm_mon + 1;
        day = local.tm_mday;
        hour = local.tm_hour;
        minute = local.tm_min;
        second = local.tm_sec;
    }
    char text[96];
    snprintf(text, sizeof text, "produced time--%d:%02d:%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return text;
}

} // namespace

CxRecorder::~CxRecorder()
{
    Close();
}

HRESULT CxRecorder::Start(int audioDevice, const BITMAPINFOHEADER& video, int fps, int kbps, WAVEFORMATEX& audio,
                          const std::string& path)
{
    Close();
    // The caller's microphone format, completed; only PCM that the graph's
    // converters take is asked for.
    if (audio.nChannels < 1 || audio.nChannels > 2 || (audio.wBitsPerSample != 8 && audio.wBitsPerSample != 16) ||
        audio.nSamplesPerSec < 8000 || audio.nSamplesPerSec > 48000) {
        WriteMediaLog("Err: recorder::setaudio cap format failed = %x\r\n", static_cast<unsigned>(E_INVALIDARG));
        return E_INVALIDARG;
    }
    audio.nAvgBytesPerSec = audio.nChannels * audio.wBitsPerSample * audio.nSamplesPerSec / 8;
    audio.nBlockAlign = static_cast<uint16_t>(audio.nChannels * audio.wBitsPerSample / 8);
    m_fps = fps;
    m_kbps = kbps;
    WriteMediaLog("Recorder: wxh = %dx%d,dw = %x, bits = %d\r\n", video.biWidth, video.biHeight,
                  video.biCompression, video.biBitCount);

    std::string videoCaps = CxDataSourceFilter::CapsFor(video, fps);
    std::string profileText =
        FillRecordProfile(kRecordProfileTemplate, video.biWidth, video.biHeight < 0 ? -video.biHeight : video.biHeight,
                          kbps, fps);
    RecordProfileSettings profile;
    if (videoCaps.empty() || !ReadRecordProfile(profileText, &profile)) {
        WriteMediaLog("Err: configure asf failed = %x\r\n", static_cast<unsigned>(E_INVALIDARG));
        return E_INVALIDARG;
    }
    if (path.empty()) {
        WriteMediaLog("Err: setfilename hr = %x\r\n", static_cast<unsigned>(E_INVALIDARG));
        return E_INVALIDARG;
    }

    HRESULT hr = CreateGraphBuilder();
    if (FAILED(hr)) {
        WriteMediaLog("Err: Recorder filtergrah hr = %x\r\n", static_cast<unsigned>(hr));
        return hr;
    }
    CGraphDevice microphone;
    std::string micName;
    if (FAILED(hr = FindFilter(GraphDeviceKind::kMicrophone, audioDevice, &microphone, &micName))) {
        WriteMediaLog("Err: recorder::find audio dev = %d, hr = %x\r\n", audioDevice, static_cast<unsigned>(hr));
        Release();
        return hr;
    }
    WriteMediaLog("Info: audio index = %d, name = %s\r\n", audioDevice, micName.c_str());

    // Video: the timed frame source into WMV2 at the profile's bitrate, a key
    // frame at least every maxkeyframespacing.
    int source = AddFilter("appsrc", "KR DataSource Cam");
    int videoConvert = AddFilter("videoconvert", "video convert");
    int videoEncoder = AddFilter("avenc_wmv2", "Video encoder");
    int videoQueue = AddFilter("queue", "video queue");
    // Audio: the microphone in the caller's format, then the profile's
    // stream format into WMA2.
    int mic = AddFilter(microphone, micName);
    int audioConvert = AddFilter("audioconvert", "audio convert");
    int audioResample = AddFilter("audioresample", "audio resample");
    int audioEncoder = AddFilter("avenc_wmav2", "Audio encoder");
    int audioQueue = AddFilter("queue", "audio queue");
    int writer = AddFilter("asfmux", "WM Asf Wtier");
    int file = AddFilter("filesink", "file");
    if (source < 0 || videoConvert < 0 || videoEncoder < 0 || videoQueue < 0 || mic < 0 || audioConvert < 0 ||
        audioResample < 0 || audioEncoder < 0 || audioQueue < 0 || writer < 0 || file < 0) {
        WriteMediaLog("Err: Recorder::CreateAsfWriter = %x\r\n", static_cast<unsigned>(E_FAIL));
        Release();
        return E_FAIL;
    }
    Graph().Set(source, "caps", videoCaps);
    Graph().Set(source, "format", "time");
    Graph().Set(source, "is-live", "true");
    Graph().Set(videoEncoder, "bitrate", std::to_string(profile.videoBitrate));
    int64_t gop = profile.keyFrameSpacing100ns / profile.frameDuration100ns;
    Graph().Set(videoEncoder, "gop-size", std::to_string(gop > 0 ? gop : 1));
    Graph().Set(audioEncoder, "bitrate", std::to_string(profile.audioBitrate));
    Graph().Set(file, "location", path);
    // Every packet goes to the file as it is made: a recording cut short
    // (the process killed) keeps all but its last moments readable.
    Graph().Set(file, "buffer-mode", "unbuffered");
    // The encoder opens its segment at 1000 hours; the muxer takes times as
    // they come, so they are moved back beside the sound's.
    Graph().StampRunningTime(videoEncoder);
    // asfmux writes no description and no producer: the three texts go into
    // the header's padding before it reaches the file, so a cut recording
    // has them too.
    Graph().Set(writer, "padding", std::to_string(kHeaderRoomBytes));
    AsfHeaderTexts texts{"Author by Marlox Kiravo R", "Produced by Kiravo Product RecorderV1.0", Description()};
    Graph().EditFirstBuffer(writer, [texts](uint8_t* data, size_t size) {
        if (!WriteAsfHeaderTexts(data, size, texts))
            WriteMediaLog("Err: recorder: header texts not written\r\n");
    });

    std::string encodedAudio = "audio/x-raw,rate=" + std::to_string(profile.audioRate) +
                               ",channels=" + std::to_string(profile.audioChannels);
    // Audio first, so it is stream 1 and the video stream 2, as in the profile.
    if (FAILED(hr = ConnectFilters(mic, audioConvert, AudioCaps(audio))) ||
        FAILED(hr = ConnectFilters(audioConvert, audioResample)) ||
        FAILED(hr = ConnectFilters(audioResample, audioEncoder, encodedAudio)) ||
        FAILED(hr = ConnectFilters(audioEncoder, audioQueue)) || FAILED(hr = ConnectFilters(audioQueue, writer))) {
        WriteMediaLog("Err: recorder::connect audio to asf w failed = %x\r\n", static_cast<unsigned>(hr));
        Release();
        return hr;
    }
    if (FAILED(hr = ConnectFilters(source, videoConvert)) || FAILED(hr = ConnectFilters(videoConvert, videoEncoder)) ||
        FAILED(hr = ConnectFilters(videoEncoder, videoQueue)) || FAILED(hr = ConnectFilters(videoQueue, writer)) ||
        FAILED(hr = ConnectFilters(writer, file))) {
        WriteMediaLog("Err: recorder:: connect cam to asf w failed = %x\r\n", static_cast<unsigned>(hr));
        Release();
        return hr;
    }
    WriteMediaLog("Info: cur audio format\r\n{\r\n chan = %d,sample = %d\r\n}\r\n", audio.nChannels,
                  static_cast<int>(audio.nSamplesPerSec));

    m_source = std::make_unique<CxDataSourceFilter>(Graph(), source);
    if (FAILED(hr = m_source->SetFormat(video, kbps, fps))) {
        WriteMediaLog("Err: recorder setformat = %x\r\n", static_cast<unsigned>(hr));
        Close();
        return hr;
    }
    // Not waited for: the muxer completes its start only once frames flow.
    if (Graph().SetState(GraphState::kPlaying, 0) < 0) {
        WriteMediaLog("Err: recorder run failed = %x\r\n", static_cast<unsigned>(E_FAIL));
        Close();
        return E_FAIL;
    }
    m_running = true;
    m_source->SetState(1);
    return S_OK;
}

void CxRecorder::Close()
{
    WriteMediaLog("Recorder::Close() now....\r\n");
    if (m_source) {
        m_source->SetState(0);
        m_source->Stop(); // joins the timer thread before the graph ends
    }
    if (m_running && !Graph().Finish(kFinishStallMs))
        WriteMediaLog("Warn: recorder: the file stopped growing for %d ms before it finished\r\n", kFinishStallMs);
    Release();
    m_source.reset();
    m_running = false;
    m_fps = 0;
    m_kbps = 0;
}
