// CGifImage on the Qt image reader.
#include "platform/ui/UIGifImage.h"

#include "platform/ui/RenderContext.h"

#include <QFile>
#include <QImageReader>

namespace DuiLib {

// Decodes an image file into a list of premultiplied ARGB frames and paints one of them on
// request. Load fills frames and delays in step, so one index serves both, and SelectActiveFrame
// sets the index that Draw uses. Nothing here advances it by time; that is left to the caller.
struct CGifImage::Impl
{
    std::vector<QImage> frames;
    std::vector<int> delays; // hundredths of a second
    int active = 0;
};

CGifImage::CGifImage() : m_impl(std::make_unique<Impl>())
{
}

CGifImage::~CGifImage() = default;

bool CGifImage::Load(const std::wstring& path)
{
    // Starting from an empty state means a failed load also drops the previous image and puts the
    // active frame back to 0.
    m_impl = std::make_unique<Impl>();
    QFile file(QString::fromStdWString(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    for (;;) {
        // A null image ends the loop, at the end of the file or at a decoding error; frames read
        // before it are kept.
        QImage frame = reader.read();
        if (frame.isNull())
            break;
        if (frame.width() <= 0 || frame.height() <= 0)
            break;
        // The reader answers milliseconds; the file holds hundredths.
        int delay = reader.nextImageDelay();
        // The division rounds down, so 45 ms become 4; a delay of 0 or less becomes 0.
        m_impl->delays.push_back(delay > 0 ? delay / 10 : 0);
        m_impl->frames.push_back(frame.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        if (!reader.supportsAnimation())
            break;
    }
    if (m_impl->frames.empty()) {
        m_impl->delays.clear();
        return false;
    }
    return true;
}

int CGifImage::GetWidth() const
{
    return m_impl->frames.empty() ? 0 : m_impl->frames.front().width();
}

int CGifImage::GetHeight() const
{
    return m_impl->frames.empty() ? 0 : m_impl->frames.front().height();
}

int CGifImage::GetFrameCount() const
{
    return static_cast<int>(m_impl->frames.size());
}

std::vector<int> CGifImage::GetFrameDelays() const
{
    return m_impl->delays;
}

int CGifImage::GetActiveFrame() const
{
    return m_impl->active;
}

void CGifImage::SelectActiveFrame(int index)
{
    if (index >= 0 && index < GetFrameCount())
        m_impl->active = index;
}

void CGifImage::Draw(HDC hDC, int x, int y, const RECT& clip) const
{
    if (!hDC || !hDC->painter || m_impl->frames.empty())
        return;
    QPainter* painter = hDC->painter;
    painter->save();
    // Narrows the clip already set on the painter; save and restore keep the change within this
    // call.
    painter->setClipRect(ToQRect(clip), Qt::IntersectClip);
    painter->drawImage(QPoint(x, y), m_impl->frames[static_cast<size_t>(m_impl->active)]);
    painter->restore();
}

} // namespace DuiLib
