// CRenderLayer on a QImage.
#include "platform/ui/UIRenderLayer.h"

#include "platform/ui/RenderContext.h"

#include <algorithm>

namespace DuiLib {

// Keeps an off-screen QImage and lends out a painter on it wrapped in an HDC__. Reset sizes and
// clears the image, BeginDraw opens the painter, EndDraw closes it, and Draw copies the clipped
// part to another context. The painter must end before the image is replaced or destroyed, so
// Reset and the destructor call EndDraw first.
struct CRenderLayer::Impl
{
    QImage image;
    std::unique_ptr<QPainter> painter;
    HDC__ dc;
};

CRenderLayer::CRenderLayer() : m_impl(std::make_unique<Impl>()) {}

CRenderLayer::~CRenderLayer()
{
    EndDraw();
}

bool CRenderLayer::Reset(int width, int height)
{
    EndDraw();
    if (width <= 0 || height <= 0) {
        m_impl->image = QImage();
        return false;
    }
    // A picture of the same size keeps its buffer; the fill below clears old drawing as well as
    // the uninitialised pixels of a new QImage.
    if (m_impl->image.width() != width || m_impl->image.height() != height)
        m_impl->image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    if (m_impl->image.isNull())
        return false;
    m_impl->image.fill(Qt::transparent);
    return true;
}

int CRenderLayer::GetWidth() const
{
    return m_impl->image.width();
}

int CRenderLayer::GetHeight() const
{
    return m_impl->image.height();
}

HDC CRenderLayer::BeginDraw()
{
    if (m_impl->image.isNull())
        return nullptr;
    if (!m_impl->painter)
        m_impl->painter = std::make_unique<QPainter>(&m_impl->image);
    m_impl->dc.painter = m_impl->painter.get();
    return &m_impl->dc;
}

void CRenderLayer::EndDraw()
{
    m_impl->dc.painter = nullptr;
    m_impl->painter.reset();
}

bool CRenderLayer::Draw(HDC hDC, POINT at, const RECT& clip) const
{
    if (!hDC || !hDC->painter || m_impl->image.isNull())
        return false;
    // With `at` (10,10) and a clip starting at x 40, target starts at 40 and the source at 30.
    const QRect target =
        QRect(at.x, at.y, m_impl->image.width(), m_impl->image.height()).intersected(ToQRect(clip));
    if (target.isEmpty())
        return false;
    hDC->painter->drawImage(target, m_impl->image, target.translated(-at.x, -at.y));
    return true;
}

uint32_t CRenderLayer::GetPixel(int x, int y) const
{
    if (!m_impl->image.valid(x, y))
        return 0;
    return m_impl->image.pixel(x, y);
}

} // namespace DuiLib
