// The recording profile template and its filling and reading.
#include "media/video/RecordProfile.h"

#include <cstdlib>
#include <cstring>

// Holds a two-stream XML profile, audio first and video second, and turns it into settings in two
// steps. FillRecordProfile swaps the placeholders for the numbers of one recording, and
// ReadRecordProfile later takes the stream settings back out of such text. Reading uses plain
// string searches, not an XML parser: TagAttribute finds a value by tag and position, and Number
// turns it into an integer, with 0 standing for missing or malformed. The reader therefore depends
// on the template's spelling, its double quotes and the order of its streamconfig tags.
const char kRecordProfileTemplate[] =
    "<profile version=\"589824\"\r\n"
    "storageformat=\"1\"\r\n"
    "name=\"Profile\"\r\n"
    "description=\"kr wmv recorder Profile\">\r\n"
    "<streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\"\r\n"
    "streamnumber=\"1\"\r\n"
    "streamname=\"Audio Stream\"\r\n"
    "inputname=\"Audio\"\r\n"
    "bitrate=\"64000\"\r\n"
    "bufferwindow=\"3000\"\r\n"
    "reliabletransport=\"0\"\r\n"
    "decodercomplexity=\"\"\r\n"
    "rfc1766langid=\"zh-cn\">\r\n"
    "<wmmediatype subtype=\"{00000161-0000-0010-8000-00AA00389B71}\"\r\n"
    "bfixedsizesamples=\"1\"\r\n"
    "btemporalcompression=\"0\"\r\n"
    "lsamplesize=\"0\">\r\n"
    "<waveformatex wFormatTag=\"353\"\r\n"
    "nChannels=\"1\"\r\n"
    "nSamplesPerSec=\"16000\"\r\n"
    "nAvgBytesPerSec=\"2000\"\r\n"
    "nBlockAlign=\"640\"\r\n"
    "wBitsPerSample=\"16\"\r\n"
    "codecdata=\"002200002E0000000000\"/>\r\n"
    "</wmmediatype>\r\n"
    "</streamconfig>\r\n"
    "<streamconfig majortype=\"{73646976-0000-0010-8000-00AA00389B71}\"\r\n"
    "streamnumber=\"2\"\r\n"
    "streamname=\"Video Stream\"\r\n"
    "inputname=\"Video\"\r\n"
    "bitrate=\"{_MY_V_BR_}\"\r\n"
    "bufferwindow=\"10000\"\r\n"
    "reliabletransport=\"0\"\r\n"
    "decodercomplexity=\"\"\r\n"
    "rfc1766langid=\"zh-cn\">\r\n"
    "<videomediaprops maxkeyframespacing=\"50000000\"\r\n"
    "quality=\"50\"/>\r\n"
    "<wmmediatype subtype=\"{33564D57-0000-0010-8000-00AA00389B71}\"\r\n"
    "bfixedsizesamples=\"0\"\r\n"
    "btemporalcompression=\"1\"\r\n"
    "lsamplesize=\"0\">\r\n"
    "<videoinfoheader dwbitrate=\"{_MY_V_BR_}\"\r\n"
    "dwbiterrorrate=\"0\"\r\n"
    "avgtimeperframe=\"{_MY_FPS_}\">\r\n"
    "<rcsource left=\"0\"\r\n"
    "top=\"0\"\r\n"
    "right=\"{_MY_WIDTH_}\"\r\n"
    "bottom=\"{_MY_HEIGHT_}\"/>\r\n"
    "<rctarget left=\"0\"\r\n"
    "top=\"0\"\r\n"
    "right=\"{_MY_WIDTH_}\"\r\n"
    "bottom=\"{_MY_HEIGHT_}\"/>\r\n"
    "<bitmapinfoheader biwidth=\"{_MY_WIDTH_}\"\r\n"
    "biheight=\"{_MY_HEIGHT_}\"\r\n"
    "biplanes=\"1\"\r\n"
    "bibitcount=\"24\"\r\n"
    "bicompression=\"WMV3\"\r\n"
    "bisizeimage=\"0\"\r\n"
    "bixpelspermeter=\"0\"\r\n"
    "biypelspermeter=\"0\"\r\n"
    "biclrused=\"0\"\r\n"
    "biclrimportant=\"0\"/>\r\n"
    "</videoinfoheader>\r\n"
    "</wmmediatype>\r\n"
    "<dataunitextension extensionsystemid=\"{1B1EE554-F9EA-4BC8-821A-376B74E4C4B8}\"\r\n"
    "extensiondatasize=\"2\"\r\n"
    "extensionsysteminfo=\"\"/>\r\n"
    "</streamconfig>\r\n"
    "</profile>\r\n";

namespace {

struct Placeholder
{
    const char* name;
    long long value;
};

// The value of `attribute` inside the n-th (from 0) `<element` tag; empty
// when there is none.
std::string TagAttribute(const std::string& text, const char* element, int nth, const char* attribute)
{
    std::string open = std::string("<") + element;
    size_t at = std::string::npos;
    size_t from = 0;
    // Counts matching tags until the n-th is reached: nth 1 with "streamconfig" passes the audio
    // tag and stops at the video one. Closing tags never match, because their name follows "</".
    for (int found = 0; found <= nth;) {
        at = text.find(open, from);
        if (at == std::string::npos)
            return std::string();
        // Moving on by one character is enough to keep the next search from finding the same tag
        // again.
        from = at + 1;
        char after = at + open.size() < text.size() ? text[at + open.size()] : '\0';
        if (after == ' ' || after == '\r' || after == '\n' || after == '>' || after == '/')
            ++found; // not a longer element name that starts the same
    }
    size_t end = text.find('>', at);
    std::string key = std::string(attribute) + "=\"";
    size_t pos = at;
    for (;;) {
        // The search runs over the whole text, so a hit beyond this tag's '>' belongs to a later
        // tag and counts as not found.
        pos = text.find(key, pos);
        if (pos == std::string::npos || pos > end)
            return std::string();
        // The name must start after white space. Looking for bitrate also hits the tail of
        // dwbitrate, where the character before is 'w', so that hit is skipped. There is a
        // character before each hit, since the search starts at the tag's '<'.
        char before = text[pos - 1];
        if (before == ' ' || before == '\n' || before == '\r')
            break;
        pos += key.size();
    }
    size_t value = pos + key.size();
    size_t close = text.find('"', value);
    return close == std::string::npos ? std::string() : text.substr(value, close - value);
}

long long Number(const std::string& text)
{
    if (text.empty())
        return 0;
    char* end = nullptr;
    long long value = strtoll(text.c_str(), &end, 10);
    // The whole text must be a number. An unfilled "{_MY_V_BR_}" stops strtoll at the brace and
    // gives 0, which ReadRecordProfile then rejects.
    return end && *end == '\0' ? value : 0;
}

} // namespace

std::string FillRecordProfile(const std::string& profileTemplate, int width, int height, int kbps, int fps)
{
    if (fps <= 0 || fps > 1000 || kbps <= 0 || width <= 0 || height <= 0)
        return std::string();
    // The bit rate is widened before multiplying, so the product can't overflow an int. The frame
    // duration is cut to a multiple of 100: 30 fps gives 100000 / 30 = 3333, thus 333300, while 25
    // fps gives exactly 400000.
    const Placeholder placeholders[] = {
        {"{_MY_WIDTH_}", width},
        {"{_MY_HEIGHT_}", height},
        {"{_MY_V_BR_}", static_cast<long long>(kbps) * 1000},
        {"{_MY_FPS_}", static_cast<long long>(100000 / fps) * 100},
    };
    std::string text = profileTemplate;
    // A placeholder may occur more than once, as the bit rate does in both streamconfig and
    // videoinfoheader, so each is replaced throughout the text.
    for (const Placeholder& p : placeholders) {
        std::string value = std::to_string(p.value);
        size_t length = strlen(p.name);
        for (size_t at = text.find(p.name); at != std::string::npos; at = text.find(p.name, at + value.size()))
            text.replace(at, length, value);
    }
    return text;
}

bool ReadRecordProfile(const std::string& profile, RecordProfileSettings* settings)
{
    if (!settings)
        return false;
    // Collected in a local copy, so the caller's settings stay untouched when the profile is
    // rejected.
    RecordProfileSettings s;
    s.audioBitrate = static_cast<int>(Number(TagAttribute(profile, "streamconfig", 0, "bitrate")));
    s.audioRate = static_cast<int>(Number(TagAttribute(profile, "waveformatex", 0, "nSamplesPerSec")));
    s.audioChannels = static_cast<int>(Number(TagAttribute(profile, "waveformatex", 0, "nChannels")));
    s.audioBits = static_cast<int>(Number(TagAttribute(profile, "waveformatex", 0, "wBitsPerSample")));
    // Index 1 is the second streamconfig tag. Swapping the streams in the template would swap the
    // two bit rates without an error.
    s.videoBitrate = static_cast<int>(Number(TagAttribute(profile, "streamconfig", 1, "bitrate")));
    s.frameDuration100ns = Number(TagAttribute(profile, "videoinfoheader", 0, "avgtimeperframe"));
    // The template's 50000000 units of 100 ns are 5 seconds.
    s.keyFrameSpacing100ns = Number(TagAttribute(profile, "videomediaprops", 0, "maxkeyframespacing"));
    s.width = static_cast<int>(Number(TagAttribute(profile, "bitmapinfoheader", 0, "biwidth")));
    s.height = static_cast<int>(Number(TagAttribute(profile, "bitmapinfoheader", 0, "biheight")));
    if (s.audioBitrate <= 0 || s.audioRate <= 0 || s.audioChannels <= 0 || s.audioBits <= 0 || s.videoBitrate <= 0 ||
        s.frameDuration100ns <= 0 || s.keyFrameSpacing100ns <= 0 || s.width <= 0 || s.height <= 0)
        return false;
    *settings = s;
    return true;
}
