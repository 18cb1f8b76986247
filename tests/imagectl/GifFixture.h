// Writes small GIF89a files for the image control's tests: a 256-colour
// global palette, full-size frames with their own delays, literal LZW codes
// with a clear code before the table would grow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace imagetest {

struct GifFrame
{
    std::vector<uint8_t> pixels; // palette indexes, rows top down
    uint16_t delay = 10;         // hundredths of a second
    int transparent = -1;        // palette index drawn see-through, -1 none
};

// Palette index -> 0xRRGGBB; the rest of the 256 entries are black.
inline std::string WriteGif(int width, int height, const std::vector<uint32_t>& palette,
                            const std::vector<GifFrame>& frames, bool withDelays = true)
{
    std::string out = "GIF89a";
    auto put16 = [&out](unsigned v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    put16(static_cast<unsigned>(width));
    put16(static_cast<unsigned>(height));
    out.push_back(static_cast<char>(0xF7)); // global table of 256 colours
    out.push_back(0);
    out.push_back(0);
    for (int i = 0; i < 256; ++i) {
        uint32_t rgb = i < static_cast<int>(palette.size()) ? palette[static_cast<size_t>(i)] : 0;
        out.push_back(static_cast<char>((rgb >> 16) & 0xFF));
        out.push_back(static_cast<char>((rgb >> 8) & 0xFF));
        out.push_back(static_cast<char>(rgb & 0xFF));
    }
    if (frames.size() > 1) {
        out += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
        put16(0); // loop for ever
        out.push_back(0);
    }
    for (const GifFrame& frame : frames) {
        if (withDelays) {
            // Keep the frame underneath; bit 0 marks a transparent index.
            out += std::string("\x21\xF9\x04", 3);
            out.push_back(static_cast<char>(frame.transparent >= 0 ? 0x05 : 0x04));
            put16(frame.delay);
            out.push_back(static_cast<char>(frame.transparent >= 0 ? frame.transparent : 0));
            out.push_back(0);
        }
        out.push_back(0x2C);
        put16(0);
        put16(0);
        put16(static_cast<unsigned>(width));
        put16(static_cast<unsigned>(height));
        out.push_back(0);
        // LZW: minimum code size 8, 9-bit codes; clear (256) every 254 codes
        // keeps the code width at 9 bits.
        out.push_back(8);
        std::string data;
        uint32_t acc = 0;
        int bits = 0;
        auto putCode = [&](unsigned code) {
            acc |= code << bits;
            bits += 9;
            while (bits >= 8) {
                data.push_back(static_cast<char>(acc & 0xFF));
                acc >>= 8;
                bits -= 8;
            }
        };
        size_t run = 0;
        putCode(256);
        for (uint8_t px : frame.pixels) {
            if (run == 254) {
                putCode(256);
                run = 0;
            }
            putCode(px);
            ++run;
        }
        putCode(257);
        if (bits > 0)
            data.push_back(static_cast<char>(acc & 0xFF));
        for (size_t pos = 0; pos < data.size(); pos += 255) {
            size_t n = std::min<size_t>(255, data.size() - pos);
            out.push_back(static_cast<char>(n));
            out.append(data, pos, n);
        }
        out.push_back(0);
    }
    out.push_back(0x3B);
    return out;
}

inline GifFrame SolidFrame(int width, int height, uint8_t index, uint16_t delay)
{
    return GifFrame{std::vector<uint8_t>(static_cast<size_t>(width) * height, index), delay, -1};
}

} // namespace imagetest
