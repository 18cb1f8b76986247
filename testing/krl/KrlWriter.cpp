// KRL slide packages and their page pictures for the test peer and tests.
#include "testing/krl/KrlWriter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <fstream>

namespace krl {

namespace {

// Low byte first whatever the host's byte order, because the value is shifted and not copied from
// memory: 0x0102 becomes 02 01.
void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Segments a to g as bits 0 to 6 for the digits 0 to 9.
constexpr uint8_t kDigitSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

struct Rect
{
    int x, y, w, h;
};

// Where the digits of a number stand in a picture of width x height.
struct DigitLayout
{
    int digitHeight, digitWidth, thickness, gap, left, top;
};

// DrawPageJpeg and NumberSpots both place their digits through this, so a change here moves the
// drawn segments and the tested spots together. At 800 x 600 the band takes 100 and the footer 60;
// a digit is 270 high and 148 wide, and a single one starts at (326, 185).
DigitLayout LayoutDigits(size_t count, int width, int height)
{
    DigitLayout l{};
    const int band = BandHeight(height);
    const int footer = height / 10;
    l.digitHeight = std::max(16, height * 45 / 100);
    l.digitWidth = l.digitHeight * 55 / 100;
    l.thickness = std::max(2, l.digitHeight / 8);
    l.gap = l.digitWidth / 3;
    const int n = static_cast<int>(count);
    // n digits have n - 1 gaps: two digits at 800 x 600 take 2 * 148 + 49 = 345 pixels and start
    // at x 227.
    const int total = n * l.digitWidth + (n - 1) * l.gap;
    l.left = (width - total) / 2;
    l.top = band + (height - band - footer - l.digitHeight) / 2;
    return l;
}

// The seven segments of a digit whose box starts at (x, y).
void Segments(const DigitLayout& l, int x, int y, Rect out[7])
{
    // The lower uprights take dh - half, so an odd height leaves no hole between the halves: 271
    // splits into 135 and 136.
    const int dh = l.digitHeight, dw = l.digitWidth, t = l.thickness, half = dh / 2;
    out[0] = {x, y, dw, t};                       // a: top
    out[1] = {x + dw - t, y, t, half};            // b: upper right
    out[2] = {x + dw - t, y + half, t, dh - half}; // c: lower right
    out[3] = {x, y + dh - t, dw, t};              // d: bottom
    out[4] = {x, y + half, t, dh - half};         // e: lower left
    out[5] = {x, y, t, half};                     // f: upper left
    out[6] = {x, y + half - t / 2, dw, t};        // g: middle
}

// The middle of each segment, away from where segments meet.
void SegmentMiddles(const DigitLayout& l, int x, int y, int out[7][2])
{
    // The order a to g must match the bits of kDigitSegments, since NumberSpots pairs entry s with
    // bit s. The upright segments are sampled at a quarter and three quarters of the height,
    // between the bars.
    const int dh = l.digitHeight, dw = l.digitWidth, t = l.thickness;
    const int spots[7][2] = {{x + dw / 2, y + t / 2},      {x + dw - t / 2, y + dh / 4}, {x + dw - t / 2, y + 3 * dh / 4},
                             {x + dw / 2, y + dh - t / 2}, {x + t / 2, y + 3 * dh / 4},  {x + t / 2, y + dh / 4},
                             {x + dw / 2, y + dh / 2}};
    std::copy(&spots[0][0], &spots[0][0] + 14, &out[0][0]);
}

} // namespace

std::vector<uint8_t> PackSlides(const std::string& name, const std::vector<Slide>& slides)
{
    std::vector<uint8_t> out = {'k', 'r', 'l'};
    // The length counts its own four bytes, the two of the slide count and the name, but not the
    // magic. The name "ab" gives 8, and the first slide starts at 3 + 8 = 11.
    Put32(out, static_cast<uint32_t>(6 + name.size()));
    // The count is cut to 16 bits, so callers must stay within 65535 slides.
    Put16(out, static_cast<uint16_t>(slides.size()));
    out.insert(out.end(), name.begin(), name.end());
    for (const Slide& s : slides) {
        Put32(out, static_cast<uint32_t>(s.jpeg.size()));
        Put16(out, s.index);
        out.insert(out.end(), s.jpeg.begin(), s.jpeg.end());
    }
    return out;
}

uint32_t PageColor(int page)
{
    static const uint32_t kColors[8] = {0xFF2563EB, 0xFFDC2626, 0xFF16A34A, 0xFFD97706,
                                        0xFF7C3AED, 0xFF0891B2, 0xFFDB2777, 0xFF65A30D};
    // The clamp comes before the subtraction, so 0 and negative pages get page 1's colour. Page 9
    // starts the cycle again: (9 - 1) % 8 = 0.
    return kColors[static_cast<unsigned>(std::max(page, 1) - 1) % 8];
}

int BandHeight(int height)
{
    return height / 6;
}

// Returns seven spots for each digit, leftmost digit first, unlit segments included. 42 gives 14
// entries; the 4 has the pattern 0x66, so b, c, f and g are lit. A negative number counts as 0, as
// it does in DrawPageJpeg.
std::vector<SegmentSpot> NumberSpots(int number, int width, int height)
{
    const std::string digits = std::to_string(std::max(number, 0));
    const DigitLayout l = LayoutDigits(digits.size(), width, height);
    std::vector<SegmentSpot> spots;
    for (size_t i = 0; i < digits.size(); ++i) {
        const int x = l.left + static_cast<int>(i) * (l.digitWidth + l.gap);
        int middles[7][2];
        SegmentMiddles(l, x, l.top, middles);
        const uint8_t lit = kDigitSegments[digits[i] - '0'];
        for (int s = 0; s < 7; ++s)
            spots.push_back({middles[s][0], middles[s][1], ((lit >> s) & 1) != 0});
    }
    return spots;
}

std::vector<uint8_t> DrawPageJpeg(const std::string& docName, int page, int total, int width, int height)
{
    if (width < 16 || height < 16)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor::fromRgba(kPaper));
    {
        // The inner block ends the painter before the image is saved, so that all drawing is
        // finished by then.
        QPainter painter(&image);
        const int band = BandHeight(height);
        painter.fillRect(0, 0, width, band, QColor::fromRgba(PageColor(page)));
        const std::string digits = std::to_string(std::max(page, 0));
        const DigitLayout l = LayoutDigits(digits.size(), width, height);
        for (size_t i = 0; i < digits.size(); ++i) {
            Rect segments[7];
            Segments(l, l.left + static_cast<int>(i) * (l.digitWidth + l.gap), l.top, segments);
            const uint8_t lit = kDigitSegments[digits[i] - '0'];
            for (int s = 0; s < 7; ++s)
                if ((lit >> s) & 1)
                    painter.fillRect(segments[s].x, segments[s].y, segments[s].w, segments[s].h, QColor::fromRgba(kInk));
        }
        // Fonts come with a GUI application; a bare process draws no text.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QFont font;
            // The floor of 8 matters for low pictures, as a font needs a pixel size above 0: at
            // height 16 the band is 2, and 2 * 45 / 100 is 0.
            font.setPixelSize(std::max(8, band * 45 / 100));
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(QRect(0, 0, width, band), Qt::AlignCenter, QString::fromStdString(docName));
            font.setPixelSize(std::max(8, height / 20));
            painter.setFont(font);
            painter.setPen(QColor::fromRgba(kInk));
            painter.drawText(QRect(0, height - height / 10, width, height / 10), Qt::AlignCenter,
                             QStringLiteral("%1 / %2").arg(page).arg(total));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPG", 92))
        return {};
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Zero pages still give a package with a header and no slides, so an empty result means that a
// page could not be drawn; no partial document is returned. Slide indexes have 16 bits, so pages
// must not exceed 65535.
std::vector<uint8_t> MakeDocument(const std::string& name, int pages, int width, int height)
{
    std::vector<Slide> slides;
    for (int page = 1; page <= pages; ++page) {
        Slide s;
        s.index = static_cast<uint16_t>(page);
        s.jpeg = DrawPageJpeg(name, page, pages, width, height);
        if (s.jpeg.empty())
            return {};
        slides.push_back(std::move(s));
    }
    return PackSlides(name, slides);
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // A failed open leaves the stream in its failed state; the write then does nothing and the
    // final test returns false. An existing file is replaced.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace krl
