// CRenderEngine on QPainter.
#include "platform/ui/UIRender.h"

#include "platform/ui/RenderContext.h"
#include "platform/ui/UIManager.h"

#include <QFontMetrics>
#include <QPaintEngine>
#include <QPen>
#include <QSvgRenderer>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <limits>
#include <memory>
#include <cwctype>

namespace DuiLib {
namespace {

// Draws colours, lines, text and images through the QPainter that an HDC carries, while keeping
// Windows terms such as DT_ flags and PS_ pen styles. An image starts as a textual description
// that is parsed into a struct, may be partly overridden by a second text, and then goes down
// either the SVG path or the bitmap path with its plain, tiled and nine-part output. Measuring and
// drawing of wrapped text share one layout routine, so both break lines alike. Drawing without a
// painter does nothing, and code that changes painter settings saves and restores them.
struct ImageDesc
{
    CDuiString file;
    // In pixels of the picture, or in viewBox units for an SVG.
    RECT source;
    bool hasSource = false;
    // Relative to the control's top left corner, not to the window.
    RECT dest;
    bool hasDest = false;
    // Not a rectangle but four edge sizes: left, top, right and bottom. All zero means the picture
    // is drawn in one piece.
    RECT corner;
    int fade = 255;
    bool xtiled = false;
    bool ytiled = false;
    // Leaves out the middle of a nine-part picture; without corners it has no effect.
    bool hole = false;
};

// Reads name='value' pairs; a description without any '=' is a file name.
void ParseImageDesc(const CDuiString& text, ImageDesc* desc)
{
    // Only the file is replaced here; fields set by an earlier parse into the same struct stay.
    if (text.find(L'=') == CDuiString::npos) {
        desc->file = text;
        return;
    }
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && iswspace(text[i]))
            ++i;
        size_t nameStart = i;
        while (i < text.size() && text[i] != L'=' && !iswspace(text[i]))
            ++i;
        CDuiString name = text.substr(nameStart, i - nameStart);
        // Skips blanks between the name and its '=' sign. A last name with no '=' after it ends
        // the parse and is dropped.
        while (i < text.size() && text[i] != L'=')
            ++i;
        if (i >= text.size())
            break;
        ++i; // '='
        while (i < text.size() && iswspace(text[i]))
            ++i;
        CDuiString value;
        // Quotes let a value contain blanks. When the closing quote is missing, the rest of the
        // text is the value.
        if (i < text.size() && (text[i] == L'\'' || text[i] == L'"')) {
            wchar_t quote = text[i++];
            size_t end = text.find(quote, i);
            if (end == CDuiString::npos)
                end = text.size();
            value = text.substr(i, end - i);
            // After a missing quote this is one past the text's size, so the loops have to test
            // with less-than rather than for equality.
            i = end + 1;
        } else {
            size_t start = i;
            while (i < text.size() && !iswspace(text[i]))
                ++i;
            value = text.substr(start, i - start);
        }
        // Just the fields named in the text are written, and unknown names are skipped. That is
        // what lets a second text override parts of the first.
        if (name == L"file" || name == L"res")
            desc->file = value;
        else if (name == L"source") {
            desc->source = ParseRect(value.c_str());
            desc->hasSource = true;
        } else if (name == L"dest") {
            desc->dest = ParseRect(value.c_str());
            desc->hasDest = true;
        } else if (name == L"corner")
            desc->corner = ParseRect(value.c_str());
        else if (name == L"fade")
            desc->fade = std::clamp(static_cast<int>(wcstol(value.c_str(), nullptr, 10)), 0, 255);
        else if (name == L"xtiled")
            desc->xtiled = ParseBool(value.c_str());
        else if (name == L"ytiled")
            desc->ytiled = ParseBool(value.c_str());
        else if (name == L"hole")
            desc->hole = ParseBool(value.c_str());
    }
}

void DrawPart(QPainter* p, const QImage& img, const QRect& dst, const QRect& src, bool xtiled, bool ytiled)
{
    if (dst.isEmpty() || src.isEmpty())
        return;
    if (!xtiled && !ytiled) {
        p->drawImage(dst, img, src);
        return;
    }
    // Tiling must repeat the source part alone, so it is cut out of the picture first. If only one
    // direction is tiled, the other is scaled to fit: a 10 by 20 part tiled across a 100 by 40
    // area becomes 10 by 40 and repeats ten times.
    QImage piece = img.copy(src);
    if (xtiled && !ytiled)
        piece = piece.scaled(src.width(), dst.height());
    else if (ytiled && !xtiled)
        piece = piece.scaled(dst.width(), src.height());
    p->drawTiledPixmap(dst, QPixmap::fromImage(piece));
}

// Device pixels per pixel of what the painter really draws on (when a widget
// paints into a grab or a backing store, the painter's device is the widget
// while its engine's device is the picture).
qreal DevicePixelRatioOf(QPainter* p)
{
    QPaintEngine* engine = p->paintEngine();
    QPaintDevice* target = engine && engine->paintDevice() ? engine->paintDevice() : p->device();
    return target ? target->devicePixelRatioF() : 1.0;
}

// "Icons.png" -> "Icons@2x.png": the picture for 2x screens, when there is one.
CDuiString TwinName(const CDuiString& file)
{
    size_t dot = file.rfind(L'.');
    size_t slash = file.find_last_of(L"/\\");
    // A dot counts only after the last slash. For "skin.v2/icon" the dot belongs to the folder, so
    // the suffix goes at the end and gives "skin.v2/icon@2x".
    if (dot == CDuiString::npos || (slash != CDuiString::npos && dot < slash))
        return file + L"@2x";
    return file.substr(0, dot) + L"@2x" + file.substr(dot);
}

// An SVG image: the description's source is in the SVG's own units (its
// viewBox), so one file can hold a strip of states; the part is drawn into
// dest at the device's pixel ratio. Corners and tiling do not apply.
bool DrawSvg(HDC hDC, CPaintManagerUI* manager, const RECT& rcItem, const RECT& rcPaint, const ImageDesc& desc)
{
    QSvgRenderer* svg = PaintManagerAccess::SvgOf(manager, desc.file);
    if (!svg)
        return false;
    // True although nothing is drawn: the file was found, and false is kept for a picture that
    // cannot be had.
    if (!hDC || !hDC->painter)
        return true;
    QRect item = ToQRect(rcItem);
    QRect dst = item;
    if (desc.hasDest)
        dst = QRect(item.left() + desc.dest.left, item.top() + desc.dest.top, desc.dest.right - desc.dest.left,
                    desc.dest.bottom - desc.dest.top);
    QRectF box = svg->viewBoxF();
    QRectF src = box;
    if (desc.hasSource)
        src = QRectF(desc.source.left, desc.source.top, desc.source.right - desc.source.left,
                     desc.source.bottom - desc.source.top);
    if (dst.isEmpty() || src.isEmpty())
        return true;
    QPainter* p = hDC->painter;
    const qreal dpr = DevicePixelRatioOf(p);
    // Asks for a picture made for this part, target size and pixel ratio. It is then drawn at a
    // point with no target size, so no scaling step follows that could correct a wrong size.
    const QImage* picture = PaintManagerAccess::SvgPicture(manager, desc.file, src, dst.size(), dpr);
    if (!picture)
        return false;
    p->save();
    // A dest that reaches past the control is cut off here and keeps its scale. The bitmap path
    // differs: it shrinks the destination rectangle itself.
    p->setClipRect(ToQRect(rcPaint).intersected(item), Qt::IntersectClip);
    p->setOpacity(desc.fade / 255.0);
    p->drawImage(dst.topLeft(), *picture);
    p->restore();
    return true;
}

// Styles without a case of their own are drawn solid.
int PenStyleOf(int style)
{
    switch (style) {
    case PS_DASH:
        return static_cast<int>(Qt::DashLine);
    case PS_DOT:
        return static_cast<int>(Qt::DotLine);
    case PS_DASHDOT:
        return static_cast<int>(Qt::DashDotLine);
    default:
        return static_cast<int>(Qt::SolidLine);
    }
}

// Whether a text is only Latin script, which the first family draws at its
// own height; other scripts may come from a taller fallback face.
bool OnlyLatin(QStringView text)
{
    for (QChar ch : text) {
        // 0x24F ends the Latin Extended-B block. Greek, Cyrillic and Chinese lie above it, but so
        // do curly quotes, which therefore also count as not Latin. The line separator that
        // WrapText puts in is a space to Qt and does not count.
        if (ch.unicode() > 0x24F && !ch.isSpace())
            return false;
    }
    return true;
}

// The wrapped lines of a text, laid out the one way both measuring and
// drawing use, so a measured block is drawn with the same breaks.
struct WrappedText
{
    // Held by pointer because a QTextLayout cannot be copied, while this struct is returned by
    // value.
    std::unique_ptr<QTextLayout> layout;
    int height = 0;
    int widest = 0;
};

// Lets QTextLayout break the text, places the lines below one another from 0 and adds up their
// heights. The finished layout is returned with the sizes, so a caller can draw it without
// breaking the lines again.
WrappedText WrapText(const QFont& font, const QString& text, int width, bool leading, Qt::Alignment align)
{
    QFontMetrics fm(font);
    // A font may report negative leading, which would pull lines together, so it counts as none.
    const int extra = leading ? std::max(0, fm.leading()) : 0;
    int lineHeight = fm.height() + extra;
    WrappedText out;
    QString flat = text;
    // QTextLayout handles one paragraph and does not break at a newline; the line separator
    // character forces the break.
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    out.layout = std::make_unique<QTextLayout>(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap); // a word wider than the line widens it, as DrawText does
    option.setAlignment(align);
    out.layout->setTextOption(option);
    out.layout->beginLayout();
    qreal widest = 0;
    int y = 0;
    for (;;) {
        QTextLine line = out.layout->createLine();
        if (!line.isValid())
            break;
        // A box with no width still gets lines of width 1 instead of an invalid size.
        line.setLineWidth(std::max(width, 1));
        line.setPosition(QPointF(0, y));
        // The natural width is what the text really takes, so a short text measures narrower than
        // the width offered.
        widest = std::max(widest, line.naturalTextWidth());
        // A line drawn partly in a fallback face (Chinese beside a Latin first
        // family) is as tall as that face, not the first family's height.
        const bool taller = !OnlyLatin(QStringView(flat).mid(line.textStart(), line.textLength())) &&
                            (line.ascent() > fm.ascent() + 0.5 || line.descent() > fm.descent() + 0.5);
        // With a normal line height of 16 and no leading, a fallback line with ascent 15.2 and
        // descent 4.1 moves the next line down by 20. The half pixel allowed above keeps rounding
        // from counting as a taller face.
        y += taller ? std::max(lineHeight, static_cast<int>(std::ceil(line.ascent() + line.descent())) + extra)
                    : lineHeight;
    }
    out.layout->endLayout();
    out.height = y;
    out.widest = static_cast<int>(std::ceil(widest));
    return out;
}

// One unwrapped line's height: the first family's, or the taller face that
// draws the characters the first family lacks.
int HeightOfLine(const QFont& font, const QString& line, int lineHeight, bool leading)
{
    // Plain Latin lines skip the costly layout, since their height is already known.
    if (OnlyLatin(line))
        return lineHeight;
    // The huge width keeps the line from wrapping, so the layout serves only to find its height.
    WrappedText laid = WrapText(font, line, std::numeric_limits<int>::max() / 4, leading, Qt::AlignLeft);
    return std::max(lineHeight, laid.height);
}

// Lays out text within `width` and answers the lines' height and widest line.
QSize LayoutText(const QFont& font, const QString& text, int width, bool wrap, bool leading)
{
    QFontMetrics fm(font);
    int lineHeight = fm.height() + (leading ? std::max(0, fm.leading()) : 0);
    // The width is not used without wrapping. Newlines still start new lines, and each is measured
    // on its own because one may need a taller face than the next.
    if (!wrap) {
        int w = 0;
        int lines = 0;
        int h = 0;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            w = std::max(w, fm.horizontalAdvance(line));
            h += HeightOfLine(font, line, lineHeight, leading);
            ++lines;
        }
        return QSize(w, lines ? h : lineHeight);
    }
    WrappedText wrapped = WrapText(font, text, width, leading, Qt::AlignLeft);
    return QSize(wrapped.widest, wrapped.height);
}

} // namespace

void CRenderEngine::DrawColor(HDC hDC, const RECT& rc, DWORD color)
{
    // The top byte is alpha, so a colour of 0 draws nothing and can stand for no colour.
    if (!hDC || !hDC->painter || (color >> 24) == 0)
        return;
    hDC->painter->fillRect(ToQRect(rc), ToQColor(color));
}

void CRenderEngine::DrawGradient(HDC hDC, const RECT& rc, DWORD first, DWORD second, bool vertical)
{
    if (!hDC || !hDC->painter)
        return;
    // Both ends share one coordinate, so the colours change along a single axis: downwards when
    // vertical, otherwise from left to right.
    QLinearGradient g(rc.left, rc.top, vertical ? rc.left : rc.right, vertical ? rc.bottom : rc.top);
    g.setColorAt(0, ToQColor(first));
    g.setColorAt(1, ToQColor(second));
    hDC->painter->fillRect(ToQRect(rc), g);
}

// The rectangle is not an area here but two end points, from left and top to right and bottom.
// Widths below 1 are raised to 1.
void CRenderEngine::DrawLine(HDC hDC, const RECT& rc, int size, DWORD color, int style)
{
    if (!hDC || !hDC->painter)
        return;
    QPen pen(ToQColor(color));
    pen.setWidth(std::max(size, 1));
    pen.setStyle(static_cast<Qt::PenStyle>(PenStyleOf(style)));
    hDC->painter->save();
    hDC->painter->setPen(pen);
    hDC->painter->drawLine(rc.left, rc.top, rc.right, rc.bottom);
    hDC->painter->restore();
}

// Sets the pen once for all segments, which saves the state changes that separate DrawLine calls
// would make. Each entry holds two end points in the same way.
void CRenderEngine::DrawLines(HDC hDC, const RECT* lines, size_t count, int size, DWORD color, int style)
{
    if (!hDC || !hDC->painter || !lines || count == 0)
        return;
    QPen pen(ToQColor(color));
    pen.setWidth(std::max(size, 1));
    pen.setStyle(static_cast<Qt::PenStyle>(PenStyleOf(style)));
    hDC->painter->save();
    hDC->painter->setPen(pen);
    for (size_t i = 0; i < count; ++i)
        hDC->painter->drawLine(lines[i].left, lines[i].top, lines[i].right, lines[i].bottom);
    hDC->painter->restore();
}

void CRenderEngine::DrawRect(HDC hDC, const RECT& rc, int size, DWORD color)
{
    if (!hDC || !hDC->painter || size <= 0)
        return;
    QPen pen(ToQColor(color));
    pen.setWidth(size);
    // Qt's default bevel join would cut off the corners of a thick border.
    pen.setJoinStyle(Qt::MiterJoin);
    hDC->painter->save();
    hDC->painter->setPen(pen);
    hDC->painter->setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the path moves inwards to keep the border within rc. For a
    // width of 100 and size 2 it runs from 1 to 99, and the stroke covers 0 to 100.
    int half = size / 2;
    hDC->painter->drawRect(QRect(rc.left + half, rc.top + half, rc.right - rc.left - size, rc.bottom - rc.top - size));
    hDC->painter->restore();
}

void CRenderEngine::DrawRoundColor(HDC hDC, const RECT& rc, int width, int height, DWORD color)
{
    if (!hDC || !hDC->painter || (color >> 24) == 0)
        return;
    QPainter* p = hDC->painter;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(Qt::NoPen);
    p->setBrush(ToQColor(color));
    // The width and height are full diameters of the corner ellipse, as in the Windows RoundRect
    // call, while Qt takes radii.
    p->drawRoundedRect(QRectF(ToQRect(rc)), width / 2.0, height / 2.0);
    p->restore();
}

void CRenderEngine::DrawRoundRect(HDC hDC, const RECT& rc, int size, int width, int height, DWORD color)
{
    if (!hDC || !hDC->painter || size <= 0)
        return;
    QPen pen(ToQColor(color));
    pen.setWidth(size);
    hDC->painter->save();
    hDC->painter->setPen(pen);
    hDC->painter->setBrush(Qt::NoBrush);
    hDC->painter->setRenderHint(QPainter::Antialiasing, true);
    // A real number, unlike in DrawRect, because the drawing is antialiased: a pen of 1 moves in
    // by 0.5 and then covers exactly the outermost pixels.
    const qreal half = size / 2.0;
    hDC->painter->drawRoundedRect(QRectF(ToQRect(rc)).adjusted(half, half, -half, -half), width / 2.0, height / 2.0);
    hDC->painter->restore();
}

// Either measures or draws, depending on DT_CALCRECT. Measuring writes the needed right and bottom
// into rc and works without a context. DT_SINGLELINE wins over DT_WORDBREAK and turns newlines
// into blanks.
void CRenderEngine::DrawText(HDC hDC, CPaintManagerUI* manager, RECT& rc, const CDuiString& text, DWORD color,
                             int font, UINT style)
{
    QFont qfont = PaintManagerAccess::FontOf(manager, font);
    QString qtext = QString::fromStdWString(text);
    bool wrap = (style & DT_WORDBREAK) && !(style & DT_SINGLELINE);
    bool leading = style & DT_EXTERNALLEADING;
    if (style & DT_SINGLELINE)
        qtext.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (style & DT_CALCRECT) {
        QSize need = LayoutText(qfont, qtext, rc.right - rc.left, wrap, leading);
        // Empty text takes no width but keeps the height of one line, so a control sized by its
        // text does not collapse.
        if (text.empty())
            need.setWidth(0);
        rc.right = rc.left + need.width();
        rc.bottom = rc.top + need.height();
        return;
    }
    if (!hDC || !hDC->painter || text.empty())
        return;
    QPainter* p = hDC->painter;
    p->save();
    p->setFont(qfont);
    // A colour with zero alpha is made opaque, so 0x00FF0000 gives solid red text. DrawColor
    // treats the same value as nothing to draw.
    p->setPen(ToQColor(color | (color >> 24 == 0 ? 0xFF000000 : 0)));
    QRect box = ToQRect(rc);
    // Intersecting keeps a clip the caller has already set; replacing it could paint outside the
    // area being updated.
    if (!(style & DT_NOCLIP))
        p->setClipRect(box, Qt::IntersectClip);
    int flags = 0;
    flags |= (style & DT_CENTER) ? Qt::AlignHCenter : ((style & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft);
    // As with DrawText in Windows, vertical alignment applies to single lines only; other text
    // starts at the top.
    if (style & DT_SINGLELINE)
        flags |= (style & DT_VCENTER) ? Qt::AlignVCenter : ((style & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop);
    else
        flags |= Qt::AlignTop;
    if (wrap)
        flags |= Qt::TextWordWrap;
    if (style & DT_EXPANDTABS)
        flags |= Qt::TextExpandTabs;
    if (style & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS)) {
        QFontMetrics fm(qfont);
        // The path form shortens in the middle, so both the start of a path and its file name stay
        // visible. It wins when both flags are set.
        Qt::TextElideMode mode = (style & DT_PATH_ELLIPSIS) ? Qt::ElideMiddle : Qt::ElideRight;
        qtext = fm.elidedText(qtext, mode, box.width());
    }
    if (wrap) {
        Qt::Alignment align = (style & DT_CENTER) ? Qt::AlignHCenter : ((style & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft);
        WrappedText wrapped = WrapText(qfont, qtext, box.width(), leading, align);
        wrapped.layout->draw(p, box.topLeft());
    } else {
        p->drawText(box, flags, qtext);
    }
    p->restore();
}

SIZE CRenderEngine::GetTextSize(HDC, CPaintManagerUI* manager, const CDuiString& text, int font, UINT style)
{
    QFont qfont = PaintManagerAccess::FontOf(manager, font);
    // The width of 0 has no effect because wrapping is off. Newlines still count, so the answer
    // can be several lines high.
    QSize need = LayoutText(qfont, QString::fromStdWString(text), 0, false, style & DT_EXTERNALLEADING);
    return SIZE{need.width(), need.height()};
}

// Draws a described picture into a control's rectangle. False means there is no picture to draw
// from: no manager, an empty description or a file that is not available. True also covers cases
// where nothing was left to paint, such as an empty destination.
bool CRenderEngine::DrawImageString(HDC hDC, CPaintManagerUI* manager, const RECT& rcItem, const RECT& rcPaint,
                                    const CDuiString& image, LPCTSTR modify)
{
    if (!manager || image.empty())
        return false;
    ImageDesc desc;
    ParseImageDesc(image, &desc);
    // Parsed into the same struct, so it overrides only what it names. A bar can set a new dest
    // this way and keep the file and source from the skin.
    if (modify)
        ParseImageDesc(modify, &desc);
    if (IsSvgFile(desc.file))
        return DrawSvg(hDC, manager, rcItem, rcPaint, desc);
    const QImage* img = PaintManagerAccess::ImageOf(manager, desc.file);
    if (!img)
        return false;
    if (!hDC || !hDC->painter)
        return true;

    QRect item = ToQRect(rcItem);
    QRect dst = item;
    if (desc.hasDest) {
        dst = QRect(item.left() + desc.dest.left, item.top() + desc.dest.top, desc.dest.right - desc.dest.left,
                    desc.dest.bottom - desc.dest.top);
        dst = dst.intersected(item);
    }
    // The whole picture is the default. A given source is cut to the picture's bounds, so nothing
    // outside it is asked for.
    QRect src = img->rect();
    if (desc.hasSource)
        src = QRect(desc.source.left, desc.source.top, desc.source.right - desc.source.left,
                    desc.source.bottom - desc.source.top)
                  .intersected(img->rect());
    if (dst.isEmpty() || src.isEmpty())
        return true;

    QPainter* p = hDC->painter;
    // On a 2x device a bitmap with a name@2x twin is drawn from the twin, whose
    // every coordinate is twice the skin's.
    const qreal dpr = DevicePixelRatioOf(p);
    const RECT& c = desc.corner;
    const bool nineParts = c.left != 0 || c.top != 0 || c.right != 0 || c.bottom != 0;
    // Corner sizes serve for both the source and the destination, so a source of twice the size
    // would not fit them; nine-part pictures therefore stay with the normal file.
    if (dpr >= 1.5 && !nineParts) {
        const QImage* twin = PaintManagerAccess::ImageOf(manager, TwinName(desc.file), true);
        // The twin is used only at exactly double the size, as the source is simply doubled: a
        // part at 10, 0 of 16 by 16 becomes 20, 0 of 32 by 32. The destination stays as it is.
        if (twin && twin->width() == img->width() * 2 && twin->height() == img->height() * 2) {
            img = twin;
            src = QRect(src.x() * 2, src.y() * 2, src.width() * 2, src.height() * 2);
        }
    }
    p->save();
    p->setClipRect(ToQRect(rcPaint), Qt::IntersectClip);
    p->setOpacity(desc.fade / 255.0);
    if (!nineParts) {
        DrawPart(p, *img, dst, src, desc.xtiled, desc.ytiled);
    } else {
        // Nine parts: corners keep their size, edges and middle stretch.
        int dl = c.left, dt = c.top, dr = c.right, db = c.bottom;
        // The four cut lines along each axis. QRect's right and bottom are the last pixels inside,
        // hence the + 1. A source 30 wide at 0 with side corners of 5 gives 0, 5, 25 and 30.
        int sx[4] = {src.left(), src.left() + dl, src.right() + 1 - dr, src.right() + 1};
        int sy[4] = {src.top(), src.top() + dt, src.bottom() + 1 - db, src.bottom() + 1};
        int dx[4] = {dst.left(), dst.left() + dl, dst.right() + 1 - dr, dst.right() + 1};
        int dy[4] = {dst.top(), dst.top() + dt, dst.bottom() + 1 - db, dst.bottom() + 1};
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
                if (desc.hole && row == 1 && col == 1)
                    continue;
                // The - 1 turns a cut line back into QRect's last pixel inside. An edge of size 0
                // gives an empty part, which DrawPart skips.
                QRect s(QPoint(sx[col], sy[row]), QPoint(sx[col + 1] - 1, sy[row + 1] - 1));
                QRect d(QPoint(dx[col], dy[row]), QPoint(dx[col + 1] - 1, dy[row + 1] - 1));
                // Corners are not tiled: across applies to the middle column only, and down to the
                // middle row only.
                DrawPart(p, *img, d, s, desc.xtiled && col == 1, desc.ytiled && row == 1);
            }
        }
    }
    p->restore();
    return true;
}

// Scales the pixels smoothly into dest. They have to be premultiplied ARGB with rows packed at
// four bytes a pixel, without padding; fade runs from 0 for invisible to 255 for full strength.
bool CRenderEngine::DrawImagePixels(HDC hDC, const RECT& dest, const uint32_t* argb, int width, int height, BYTE fade)
{
    if (!hDC || !hDC->painter || !argb || width <= 0 || height <= 0)
        return false;
    // Wraps the caller's pixels without copying them; they outlive the call.
    QImage image(reinterpret_cast<const uchar*>(argb), width, height, width * 4, QImage::Format_ARGB32_Premultiplied);
    QPainter* p = hDC->painter;
    p->save();
    p->setOpacity(fade / 255.0);
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    p->drawImage(ToQRect(dest), image);
    p->restore();
    return true;
}

bool CRenderEngine::DrawOpaquePixels(HDC hDC, const RECT& dest, const uint32_t* rgb, int width, int height)
{
    if (!hDC || !hDC->painter || !rgb || width <= 0 || height <= 0)
        return false;
    // Wraps the caller's pixels without copying them; they outlive the call.
    // Opaque and copied, a frame goes straight into the surface instead of
    // through the blender (which hands large blends to worker threads).
    QImage image(reinterpret_cast<const uchar*>(rgb), width, height, width * 4, QImage::Format_RGB32);
    QPainter* p = hDC->painter;
    p->save();
    p->setCompositionMode(QPainter::CompositionMode_Source);
    const QRect target = ToQRect(dest);
    // Smoothing is asked for only when the size changes, so a frame of the same size avoids the
    // cost of filtering.
    p->setRenderHint(QPainter::SmoothPixmapTransform, target.size() != image.size());
    p->drawImage(target, image);
    p->restore();
    return true;
}

namespace {

// The context and the image it paints on, freed together.
struct PixelContext : HDC__
{
    // Has to stay declared before the painter: members are destroyed in reverse order, so the
    // painter goes before the image it paints on.
    QImage image;
    QPainter ownPainter;
};

} // namespace

// Gives a context whose drawing lands directly in the caller's buffer. The buffer must outlive the
// context, because the image does not copy it. The caller owns the result and frees it with
// DeletePixelContext; null means bad arguments or a painter that could not start.
HDC CRenderEngine::CreatePixelContext(uint32_t* argb, int width, int height)
{
    if (!argb || width <= 0 || height <= 0)
        return nullptr;
    auto context = std::make_unique<PixelContext>();
    context->image = QImage(reinterpret_cast<uchar*>(argb), width, height, width * 4,
                            QImage::Format_ARGB32_Premultiplied);
    if (!context->ownPainter.begin(&context->image))
        return nullptr;
    context->ownPainter.setRenderHint(QPainter::Antialiasing, false);
    context->ownPainter.setRenderHint(QPainter::TextAntialiasing, true);
    // The drawing functions look only at this base field, so it has to point to the context's own
    // painter.
    context->painter = &context->ownPainter;
    return context.release();
}

// Accepts only handles from CreatePixelContext, as the cast relies on that type; null is allowed.
// The painter is ended before the context and its image are freed.
void CRenderEngine::DeletePixelContext(HDC hDC)
{
    std::unique_ptr<PixelContext> context(static_cast<PixelContext*>(hDC));
    if (context)
        context->ownPainter.end();
}

} // namespace DuiLib
