// Cursors of the window layer: the standard shapes by their Windows ids, the
// pencil drawn here, and which window a SetCursor call applies to.
#include "platform/ui/RenderContext.h"
#include "platform/ui/WindowApi.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>

#include <cmath>

struct HCURSOR__
{
    uintptr_t id;
    Qt::CursorShape shape; // Qt::BitmapCursor: the pencil
};

namespace {

HCURSOR__ g_cursors[] = {
    {32512, Qt::ArrowCursor},     {32513, Qt::IBeamCursor},     {32514, Qt::WaitCursor},
    {32515, Qt::CrossCursor},     {32631, Qt::BitmapCursor},    {32642, Qt::SizeFDiagCursor},
    {32643, Qt::SizeBDiagCursor}, {32644, Qt::SizeHorCursor},   {32645, Qt::SizeVerCursor},
    {32646, Qt::SizeAllCursor},   {32648, Qt::ForbiddenCursor}, {32649, Qt::PointingHandCursor},
};

HCURSOR g_current = nullptr;
HWND g_target = nullptr;

// The drawing surfaces' pencil: 32 x 32, the point of its lead at (5, 26),
// black on white (as a monochrome cursor), so it reads on light boards and
// dark video alike.
QCursor MakePencil()
{
    qreal dpr = 1.0;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        dpr = std::max<qreal>(1.0, std::ceil(screen->devicePixelRatio()));
    QPixmap pixmap(static_cast<int>(32 * dpr), static_cast<int>(32 * dpr));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(5, 26);
    p.rotate(-45);
    // Along the axis: lead 0-3, sharpened wood 0-7, body 7-24, ferrule and eraser 24-29.
    const qreal half = 3.6;
    QPen outline(QColor(0x1F, 0x29, 0x37), 1.3);
    outline.setJoinStyle(Qt::RoundJoin);
    p.setPen(outline);
    QPainterPath wood;
    wood.moveTo(0, 0);
    wood.lineTo(7, -half);
    wood.lineTo(7, half);
    wood.closeSubpath();
    p.setBrush(QColor(0xFF, 0xFF, 0xFF));
    p.drawPath(wood);
    p.setBrush(QColor(0xFF, 0xFF, 0xFF));
    p.drawRect(QRectF(7, -half, 17, 2 * half));
    p.setBrush(QColor(0xB8, 0xC2, 0xCC));
    p.drawRect(QRectF(24, -half, 2.5, 2 * half));
    p.setBrush(QColor(0xFF, 0xFF, 0xFF));
    p.drawRoundedRect(QRectF(26.5, -half, 2.5, 2 * half), 1, 1);
    QPainterPath lead;
    lead.moveTo(0, 0);
    lead.lineTo(3, -half * 3 / 7);
    lead.lineTo(3, half * 3 / 7);
    lead.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1F, 0x29, 0x37));
    p.drawPath(lead);
    p.end();
    return QCursor(pixmap, 5, 26);
}

QCursor QtCursorOf(HCURSOR cursor)
{
    if (cursor->shape != Qt::BitmapCursor)
        return QCursor(cursor->shape);
    // Made once and kept past the toolkit's end: a cursor freed after the
    // application object is gone would touch a dead platform layer.
    static QCursor* pencil = new QCursor(MakePencil());
    return *pencil;
}

} // namespace

namespace platform::ui {

HWND SetCursorTarget(HWND hwnd)
{
    HWND old = g_target;
    g_target = hwnd;
    return old;
}

} // namespace platform::ui

HCURSOR LoadCursorW(HINSTANCE module, LPCTSTR name)
{
    if (module)
        return nullptr; // no cursor resources of our own modules
    auto id = reinterpret_cast<uintptr_t>(name);
    for (HCURSOR__& c : g_cursors) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR old = g_current;
    g_current = cursor;
    QWidget* widget = platform::ui::NativeWidgetOf(g_target);
    if (widget) {
        if (cursor)
            widget->setCursor(QtCursorOf(cursor));
        else
            widget->setCursor(Qt::BlankCursor);
    }
    return old;
}

HCURSOR GetCursor()
{
    return g_current;
}
