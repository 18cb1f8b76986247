// CImageFrames and CMemoryDC on Qt's image reader and painter.
#include "platform/image/ImageFrames.h"

#include "platform/BoundedFile.h"
#include "platform/image/GifDelays.h"
#include "platform/ui/RenderContext.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>
#include <climits>
#include <optional>

namespace platform::image {
namespace {

// Compressed pictures are far smaller than what they decode to; a file of
// this size would not fit the control's cache once decoded.
constexpr size_t kMaxFileBytes = 64u << 20;

} // namespace

struct CImageFrames::Impl
{
    std::vector<QImage> frames;
    std::vector<uint32_t> delays;
    uint32_t active = 0;
};

CImageFrames::CImageFrames(std::unique_ptr<Impl> impl) : m_impl(std::move(impl))
{
}

CImageFrames::~CImageFrames() = default;

std::unique_ptr<CImageFrames> CImageFrames::FromFile(const std::string& path, size_t maxBytes)
{
    QByteArray bytes;
    {
        std::string data;
        if (ReadBoundedFile(path, kMaxFileBytes, data) != FileReadResult::kOk)
            return nullptr;
        bytes = QByteArray(data.data(), static_cast<qsizetype>(data.size()));
    } // the file is closed here, before any decoding
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format(); // the reader forgets it after its last frame
    // No single picture of the reader may take more than the whole budget.
    reader.setAllocationLimit(static_cast<int>(std::clamp<size_t>(maxBytes >> 20, 1, INT_MAX)));
    // What the file promises, checked before a pixel is decoded: every frame
    // of an animation is kept at the picture's full size. For a GIF the file's
    // own sizes too: the reader's answer may be smaller than the canvas its
    // decoder then makes.
    uint64_t width = 0, height = 0, frames = 1;
    std::vector<uint32_t> fileDelays;
    if (format == "gif") {
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
        GifCanvas canvas = ReadGifCanvas(data, static_cast<size_t>(bytes.size()));
        fileDelays = ReadGifFrameDelays(data, static_cast<size_t>(bytes.size()));
        width = canvas.width;
        height = canvas.height;
        frames = std::max<uint64_t>(frames, canvas.images);
    }
    if (const QSize size = reader.size(); size.isValid()) {
        width = std::max<uint64_t>(width, static_cast<uint64_t>(size.width()));
        height = std::max<uint64_t>(height, static_cast<uint64_t>(size.height()));
    }
    frames = std::max<uint64_t>(frames, static_cast<uint64_t>(std::max(reader.imageCount(), 0)));
    const uint64_t frameBytes = width * height * 4;
    if (frameBytes > maxBytes || (frameBytes > 0 && frames > maxBytes / frameBytes))
        return nullptr;
    auto impl = std::make_unique<Impl>();
    std::vector<uint32_t> readerDelays;
    size_t decoded = 0;
    for (;;) {
        QImage frame = reader.read();
        if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0)
            break;
        // Frames may be larger than the header said: count what arrives.
        size_t frameBytes = static_cast<size_t>(frame.width()) * static_cast<size_t>(frame.height()) * 4;
        if (frameBytes > maxBytes - decoded)
            return nullptr;
        decoded += frameBytes;
        // The reader gives the delay of the frame just read in milliseconds.
        int delay = reader.nextImageDelay();
        readerDelays.push_back(delay > 0 ? static_cast<uint32_t>(delay) / 10 : 0);
        impl->frames.push_back(frame.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        if (!reader.supportsAnimation())
            break;
    }
    if (impl->frames.empty())
        return nullptr;
    if (impl->frames.size() > 1) {
        // For a GIF the file's own values: the reader turns 0 and 1 into 10.
        // Their count follows the file and may differ from the frames decoded.
        if (format == "gif")
            impl->delays = std::move(fileDelays);
        else
            impl->delays = std::move(readerDelays);
    }
    return std::unique_ptr<CImageFrames>(new CImageFrames(std::move(impl)));
}

int CImageFrames::Width() const
{
    return m_impl->frames.front().width();
}

int CImageFrames::Height() const
{
    return m_impl->frames.front().height();
}

uint32_t CImageFrames::FrameCount() const
{
    return static_cast<uint32_t>(m_impl->frames.size());
}

const std::vector<uint32_t>& CImageFrames::FrameDelays() const
{
    return m_impl->delays;
}

size_t CImageFrames::ByteSize() const
{
    size_t total = 0;
    for (const QImage& frame : m_impl->frames)
        total += static_cast<size_t>(frame.sizeInBytes());
    return total;
}

uint32_t CImageFrames::ActiveFrame() const
{
    return m_impl->active;
}

bool CImageFrames::SelectActiveFrame(uint32_t index)
{
    if (index >= m_impl->frames.size())
        return false;
    m_impl->active = index;
    return true;
}

bool CImageFrames::DrawStretched(HDC hdc, const RECT& dest) const
{
    if (!hdc || !hdc->painter)
        return false;
    QPainter* p = hdc->painter;
    p->save();
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    p->drawImage(ToQRect(dest), m_impl->frames[m_impl->active]);
    p->restore();
    return true;
}

bool FillSolidRect(HDC hdc, const RECT& rc, uint32_t argb)
{
    if (!hdc || !hdc->painter)
        return false;
    hdc->painter->fillRect(ToQRect(rc), QColor::fromRgba(argb | 0xFF000000u));
    return true;
}

struct CMemoryDC::Impl
{
    QImage image;
    std::optional<QPainter> painter;
    HDC__ dc;
};

CMemoryDC::CMemoryDC(int width, int height) : m_impl(std::make_unique<Impl>())
{
    m_impl->image = QImage(width > 0 ? width : 1, height > 0 ? height : 1, QImage::Format_ARGB32_Premultiplied);
    m_impl->image.fill(Qt::white);
}

CMemoryDC::~CMemoryDC() = default;

HDC CMemoryDC::GetDC()
{
    if (!m_impl->painter)
        m_impl->painter.emplace(&m_impl->image);
    m_impl->dc.painter = &*m_impl->painter;
    return &m_impl->dc;
}

uint32_t CMemoryDC::Pixel(int x, int y)
{
    m_impl->painter.reset();
    m_impl->dc.painter = nullptr;
    if (x < 0 || y < 0 || x >= m_impl->image.width() || y >= m_impl->image.height())
        return 0;
    return m_impl->image.pixel(x, y);
}

bool CMemoryDC::SavePng(const std::string& path)
{
    m_impl->painter.reset();
    m_impl->dc.painter = nullptr;
    return m_impl->image.save(QString::fromStdString(path), "PNG");
}

} // namespace platform::image
