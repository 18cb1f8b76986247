// The recording profile: the XML template with its four placeholders, how it
// is filled for one recording, and the settings the recorder reads from the
// filled text (stream formats and bitrates).
#pragma once

#include <cstdint>
#include <string>

// One static copy; narrow text, CR LF between attributes.
extern const char kRecordProfileTemplate[];

// Replaces, left to right and going on after each inserted text,
// "{_MY_WIDTH_}", "{_MY_HEIGHT_}", "{_MY_V_BR_}" (kbps x 1000) and
// "{_MY_FPS_}" ((100,000 / fps) x 100: the frame duration in 100 ns units).
// Empty when fps lies outside 1..1000 or kbps is not above 0, so a zero
// frame duration never reaches the file.
std::string FillRecordProfile(const std::string& profileTemplate, int width, int height, int kbps, int fps);

struct RecordProfileSettings
{
    int audioBitrate = 0;
    int audioRate = 0;
    int audioChannels = 0;
    int audioBits = 0;
    int videoBitrate = 0;
    int64_t frameDuration100ns = 0;
    int64_t keyFrameSpacing100ns = 0;
    int width = 0;
    int height = 0;
};

// Reads the settings of a filled profile; false when one is missing or not
// above 0 (a placeholder left unfilled, a zero frame duration).
bool ReadRecordProfile(const std::string& profile, RecordProfileSettings* settings);
