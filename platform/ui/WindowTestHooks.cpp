// What tests and tools use to look at and drive windows from outside: a
// window's picture, injected mouse and typing, the dispatch and paint counters.
#include "platform/ui/WindowBridge.h"

#include "platform/ui/RenderContext.h"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QWidget>

#include <cstring>
#include <string>
#include <vector>

using namespace platform::ui::bridge;

namespace platform::ui {

// The window's picture with `scale` device pixels per pixel (as a screen of
// that ratio would show it).
QImage GrabAt(QWidget* widget, double scale)
{
    if (scale == 1.0)
        return widget->grab().toImage();
    // The image is sized in device pixels and then given the ratio, so the widget still paints in
    // its own coordinates: 100 x 50 at 1.5 fills 150 x 75.
    QImage image(widget->size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // A new QImage holds uninitialised pixels; without the fill, parts the widget leaves unpainted
    // would show garbage.
    image.fill(Qt::transparent);
    widget->render(&image);
    return image;
}

bool SaveWindowPng(HWND hwnd, const std::string& path, double scale)
{
    QWidget* widget = WidgetOf(hwnd);
    if (!widget || scale <= 0)
        return false;
    return GrabAt(widget, scale).save(QString::fromStdString(path), "PNG");
}

bool GrabWindowPixels(HWND hwnd, double scale, std::vector<uint32_t>* argb, int* width, int* height)
{
    QWidget* widget = WidgetOf(hwnd);
    if (!widget || !argb || !width || !height || scale <= 0)
        return false;
    // Format_ARGB32 is not premultiplied and takes one 32-bit value per pixel, which fits the
    // caller's vector.
    QImage image = GrabAt(widget, scale).convertToFormat(QImage::Format_ARGB32);
    *width = image.width();
    *height = image.height();
    argb->resize(static_cast<size_t>(image.width()) * static_cast<size_t>(image.height()));
    // Rows are packed without gaps: in a picture 3 wide, row 2 starts at index 6.
    for (int y = 0; y < image.height(); ++y)
        memcpy(argb->data() + static_cast<size_t>(y) * image.width(), image.constScanLine(y),
               static_cast<size_t>(image.width()) * 4);
    return true;
}

// Answers 0 for an unknown window or a point outside the picture, which a fully transparent black
// pixel gives as well.
uint32_t GetWindowPixel(HWND hwnd, int x, int y)
{
    QWidget* widget = WidgetOf(hwnd);
    if (!widget)
        return 0;
    QImage image = widget->grab().toImage();
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return 0;
    return image.pixel(x, y);
}

uint64_t DispatchedMessageCount()
{
    return State().dispatched.load();
}

// An unknown window answers 0, just like one not painted yet.
uint64_t WindowPaintCount(HWND hwnd)
{
    const WindowRecord* rec = FindRecord(hwnd);
    return rec ? rec->paints : 0;
}

void InjectMouse(HWND hwnd, int action, bool right, int x, int y)
{
    // The number must follow the order of MouseAction, from 0 for kDown to 5 for kWheel, and is
    // not checked. The wheel distance is always 0 here.
    DeliverMouse(hwnd, static_cast<MouseAction>(action), right, x, y, 0);
}

bool InjectTyping(HWND hwnd, int x, int y, const std::wstring& text, bool pressReturn)
{
    QWidget* host = WidgetOf(hwnd);
    if (!host)
        return false;
    // childAt finds the deepest child, which for a QTextEdit is its viewport, so the search climbs
    // the parents until it meets the edit itself.
    QWidget* target = host->childAt(x, y);
    while (target && !target->inherits("QLineEdit") && !target->inherits("QTextEdit"))
        target = target->parentWidget();
    if (!target || target == host)
        return false;
    // Each character goes as its own press and release with key code 0, so only the text
    // identifies it. sendEvent delivers at once, which lets the events live on the stack.
    for (wchar_t ch : text) {
        QString t = QString::fromStdWString(std::wstring(1, ch));
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, t);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, t);
        QCoreApplication::sendEvent(target, &release);
    }
    if (pressReturn) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(target, &press);
    }
    return true;
}

} // namespace platform::ui
