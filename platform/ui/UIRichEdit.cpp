// CRichEditUI on a QTextDocument shown by a native QTextEdit.
#include "platform/ui/UIRichEdit.h"

#include "platform/ui/RenderContext.h"
#include "platform/ui/UIManager.h"
#include "platform/ui/WindowApi.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMovie>
#include <QSet>

#include <map>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QUrl>

#include <algorithm>
#include <cwchar>
#include <functional>
#include <vector>

namespace DuiLib {
namespace {

// Holds the text, formats and animated pictures of the control in one QTextDocument, which exists
// from construction on. DoInit later lays a native QTextEdit over the control, once there is a
// window to host it; until then the same methods work on the document through a stored cursor.
// Editing methods take a cursor, change the document through it and hand it back, so both phases
// share one path. Animations live beside the document and feed it new frames under a fixed
// resource name. A counter marks text changes made by code, which the textChanged handler skips.
constexpr int kGifPathProperty = QTextFormat::UserProperty + 1;
// The resource name of an inserted image, kept on its animation.
constexpr const char* kImageUrlProperty = "kiravoImageUrl";
constexpr double kTwipsPerPixel = 15.0; // 1440 twips an inch at 96 pixels an inch

class NativeRichEdit : public QTextEdit
{
public:
    using QTextEdit::QTextEdit;
    std::function<bool()> onReturn; // true: the key was taken

protected:
    // Offers a plain Return or Enter to onReturn first. With Shift or Ctrl held, with no callback
    // set, or when the callback returns false, the key goes on to QTextEdit.
    void keyPressEvent(QKeyEvent* ev) override
    {
        bool plainReturn = (ev->key() == Qt::Key_Return || ev->key() == Qt::Key_Enter) &&
                           !(ev->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
        if (plainReturn && onReturn && onReturn())
            return;
        QTextEdit::keyPressEvent(ev);
    }
};

// COLORREF keeps red in the low byte: 0x000080FF gives red 255, green 128, blue 0.
QColor FromColorRef(COLORREF c)
{
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

COLORREF ToColorRef(const QColor& c)
{
    return static_cast<COLORREF>(c.red() | (c.green() << 8) | (c.blue() << 16));
}

// Whether the system has a font of this very family. Asking the font
// database by name is not enough: fontconfig answers a family it lacks with
// an alias ("Terminal" becomes a monospaced face), so the list is searched.
bool IsInstalledFamily(const QString& family)
{
    // Read once, at the first call, so a font installed while the program runs is not noticed.
    static const QStringList installed = QFontDatabase::families();
    return installed.contains(family, Qt::CaseInsensitive);
}

// The window's default font families; none before the control has a window.
QStringList InterfaceFamilies(const CPaintManagerUI* manager)
{
    return manager ? PaintManagerAccess::FontOf(manager, -1).families() : QStringList();
}

// A face the system lacks is drawn in the interface font (the window's
// default font, with its fallback families for CJK text).
QTextCharFormat ToQtFormat(const CHARFORMAT2W& cf, const QStringList& interfaceFamilies)
{
    // Only properties named in dwMask are set, so merging the result leaves the other properties
    // of the text as they were.
    QTextCharFormat f;
    if (cf.dwMask & CFM_BOLD)
        f.setFontWeight((cf.dwEffects & CFE_BOLD) ? QFont::Bold : QFont::Normal);
    if (cf.dwMask & CFM_ITALIC)
        f.setFontItalic(cf.dwEffects & CFE_ITALIC);
    if (cf.dwMask & CFM_UNDERLINE)
        f.setFontUnderline(cf.dwEffects & CFE_UNDERLINE);
    // yHeight is in twips, 20 to a point: 180 gives 9 points. Zero or less leaves the size unset.
    if ((cf.dwMask & CFM_SIZE) && cf.yHeight > 0)
        f.setFontPointSize(cf.yHeight / 20.0);
    if ((cf.dwMask & CFM_COLOR) && !(cf.dwEffects & CFE_AUTOCOLOR))
        f.setForeground(FromColorRef(cf.crTextColor));
    if (cf.dwMask & CFM_FACE) {
        // Reads at most 31 characters, so a face name that lacks its terminator is not read past
        // the array.
        const QString face = QString::fromStdWString(std::wstring(cf.szFaceName, wcsnlen(cf.szFaceName, 31)));
        if (IsInstalledFamily(face) || interfaceFamilies.isEmpty())
            f.setFontFamilies(QStringList{face});
        else
            f.setFontFamilies(interfaceFamilies);
    }
    return f;
}

} // namespace

struct CRichEditUI::Impl
{
    // Declared before the cursor, which is built on it; members are destroyed in reverse order, so
    // the document also outlives the cursor and the animations.
    QTextDocument doc;
    QTextCursor cursor{&doc};
    // The host window is the widget's parent and may delete it first; the QPointer then turns null
    // by itself.
    QPointer<NativeRichEdit> edit;
    // One animation per image file, shared by every place the file is
    // inserted (they all name its one resource), kept while the text holds it.
    std::map<QString, std::unique_ptr<QMovie>> movies;
    // A depth rather than a flag, so nested ProgrammaticScope objects do not end the marking
    // early.
    int programmatic = 0;
    // Only goes up, so the name of a dropped picture is not given to another one.
    int nextImage = 1;

    static QUrl UrlOf(const QMovie& movie) { return movie.property(kImageUrlProperty).toUrl(); }

    // The images of the text are all gone: their animations stop and their pictures go.
    void DropImages()
    {
        for (const auto& [path, movie] : movies)
            doc.addResource(QTextDocument::ImageResource, UrlOf(*movie), QVariant());
        movies.clear();
    }

    // After text was cut: the files no longer in the text stop animating and their pictures go.
    void DropRemovedImages()
    {
        if (movies.empty())
            return;
        // Collects the resource names still used by image fragments; a file inserted twice stays
        // until both places are gone.
        QSet<QString> kept;
        for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().isValid() && it.fragment().charFormat().isImageFormat())
                    kept.insert(it.fragment().charFormat().toImageFormat().name());
        for (auto it = movies.begin(); it != movies.end();) {
            const QUrl url = UrlOf(*it->second);
            if (kept.contains(url.toString())) {
                ++it;
                continue;
            }
            doc.addResource(QTextDocument::ImageResource, url, QVariant());
            it = movies.erase(it);
        }
    }

    // The widget's cursor is the current one once it exists, because the user moves it; the stored
    // one serves before that.
    QTextCursor Cursor() const { return edit ? edit->textCursor() : cursor; }
    void SetCursor(const QTextCursor& c)
    {
        cursor = c;
        if (edit)
            edit->setTextCursor(c);
    }
    // characterCount includes the final paragraph separator, so an empty document counts 1 and
    // gives 0. An image counts as one character.
    int Length() const { return std::max(0, doc.characterCount() - 1); }
};

// Marks a change made by code, so no "textchanged" goes out for it.
struct ProgrammaticScope
{
    explicit ProgrammaticScope(int& n) : count(n) { ++count; }
    ~ProgrammaticScope() { --count; }
    int& count;
};

CRichEditUI::CRichEditUI()
{
    // Comes before Impl is built, since a QTextDocument needs the application object for its
    // fonts.
    platform::ui::EnsureUiApplication();
    m_impl = std::make_unique<Impl>();
    m_impl->doc.setDocumentMargin(2);
}

CRichEditUI::~CRichEditUI()
{
    // The widget goes first: it shows the document inside Impl, and its callbacks use this object.
    if (m_impl->edit)
        delete m_impl->edit.data();
    m_impl->movies.clear();
}

LPCTSTR CRichEditUI::GetClass() const
{
    return L"RichEditUI";
}

void* CRichEditUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"RichEdit") == 0)
        return this;
    return CContainerUI::GetInterface(name);
}

UINT CRichEditUI::GetControlFlags() const
{
    return IsEnabled() ? UIFLAG_SETCURSOR | UIFLAG_TABSTOP : 0;
}

bool CRichEditUI::IsReadOnly() const
{
    return m_bReadOnly;
}

void CRichEditUI::SetReadOnly(bool readOnly)
{
    // Kept in the member too, so that DoInit can apply it to a widget created later.
    m_bReadOnly = readOnly;
    if (m_impl->edit)
        m_impl->edit->setReadOnly(readOnly);
}

bool CRichEditUI::IsWantReturn() const
{
    return m_bWantReturn;
}

void CRichEditUI::SetWantReturn(bool wantReturn)
{
    m_bWantReturn = wantReturn;
}

LONG CRichEditUI::GetLimitText() const
{
    return m_lTextLimit;
}

void CRichEditUI::SetLimitText(LONG chars)
{
    // Zero or a negative value selects 32767, which keeps the limit positive for the substr calls
    // that cut text to it.
    m_lTextLimit = chars > 0 ? chars : 32767;
}

long CRichEditUI::GetTextLength() const
{
    return m_impl->Length();
}

CDuiString CRichEditUI::GetText() const
{
    // An image comes out as its single placeholder character here; GetData writes its name
    // instead.
    return m_impl->doc.toPlainText().toStdWString();
}

void CRichEditUI::SetText(const CDuiString& text)
{
    ProgrammaticScope scope(m_impl->programmatic);
    QTextCursor c(&m_impl->doc);
    c.select(QTextCursor::Document);
    // Inserting over a selection of the whole document replaces the old text, images included.
    // Text beyond the limit is cut off.
    c.insertText(QString::fromStdWString(text.substr(0, static_cast<size_t>(m_lTextLimit))));
    // Only after the replacement, when no text refers to the pictures any more.
    m_impl->DropImages();
    m_impl->SetCursor(c);
}

// Writes the content as text with markers: an image from smile.gif becomes [\smile], and a typed [
// becomes /[ so that it can be told from the start of a marker. Paragraphs are joined with a
// newline.
CDuiString CRichEditUI::GetData() const
{
    std::wstring out;
    for (QTextBlock block = m_impl->doc.begin(); block.isValid(); block = block.next()) {
        if (block != m_impl->doc.begin())
            out += L'\n';
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                QString path = format.property(kGifPathProperty).toString();
                // Takes the name up to its first dot, so a.b.gif gives a.
                QString name = QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0);
                // Neighbouring characters of equal format share one fragment, so the same image
                // inserted three times in a row is one fragment of length 3 and needs three
                // markers.
                for (int i = 0; i < fragment.length(); ++i)
                    out += L"[\\" + name.toStdWString() + L"]";
                continue;
            }
            for (wchar_t ch : fragment.text().toStdWString()) {
                if (ch == L'[')
                    out += L"/[";
                else if (ch == 0x2029 || ch == 0x2028)
                    out += L'\n';
                else
                    out += ch;
            }
        }
    }
    return out;
}

// The two positions come in ascending order, whichever end the caret is at.
void CRichEditUI::GetSel(long& start, long& end) const
{
    QTextCursor c = m_impl->Cursor();
    start = c.selectionStart();
    end = c.selectionEnd();
}

// Clamps both ends to the text; a negative end means the end of the text. With 10 characters,
// SetSel(2, -1) selects 2 to 10 and returns 10. The caret lands on `end`, so a start behind it
// selects backwards.
int CRichEditUI::SetSel(long start, long end)
{
    int length = m_impl->Length();
    long from = std::clamp<long>(start, 0, length);
    long to = end < 0 ? length : std::clamp<long>(end, 0, length);
    QTextCursor c(&m_impl->doc);
    c.setPosition(static_cast<int>(from));
    c.setPosition(static_cast<int>(to), QTextCursor::KeepAnchor);
    m_impl->SetCursor(c);
    return static_cast<int>(to);
}

int CRichEditUI::SetSelAll()
{
    return SetSel(0, -1);
}

// The caret stays where it was; only the anchor moves to it.
int CRichEditUI::SetSelNone()
{
    QTextCursor c = m_impl->Cursor();
    c.clearSelection();
    m_impl->SetCursor(c);
    return c.position();
}

CDuiString CRichEditUI::GetSelText() const
{
    // Qt separates paragraphs in selectedText with U+2029, turned into a newline here.
    return m_impl->Cursor().selectedText().replace(QChar(0x2029), QLatin1Char('\n')).toStdWString();
}

// Uses a cursor of its own, so the user's selection is not touched. A negative end means the end
// of the text; an empty or reversed range gives an empty string.
CDuiString CRichEditUI::GetTextRange(long start, long end) const
{
    int length = m_impl->Length();
    long from = std::clamp<long>(start, 0, length);
    long to = end < 0 ? length : std::clamp<long>(end, 0, length);
    if (to <= from)
        return CDuiString();
    QTextCursor c(&m_impl->doc);
    c.setPosition(static_cast<int>(from));
    c.setPosition(static_cast<int>(to), QTextCursor::KeepAnchor);
    return c.selectedText().replace(QChar(0x2029), QLatin1Char('\n')).toStdWString();
}

void CRichEditUI::ReplaceSel(const CDuiString& text, bool)
{
    ProgrammaticScope scope(m_impl->programmatic);
    QTextCursor c = m_impl->Cursor();
    // The selected characters are about to go, so they count as free. With limit 100, length 95
    // and 10 selected, room is 100 - (95 - 10) = 15. A negative room becomes 0 below, and the
    // selection is then just removed.
    long room = m_lTextLimit - (m_impl->Length() - (c.selectionEnd() - c.selectionStart()));
    CDuiString kept = text.substr(0, static_cast<size_t>(std::max<long>(0, room)));
    c.insertText(QString::fromStdWString(kept));
    m_impl->SetCursor(c);
}

// Removes the selected text only, then drops the animations whose last place was in it.
void CRichEditUI::Clear()
{
    ProgrammaticScope scope(m_impl->programmatic);
    QTextCursor c = m_impl->Cursor();
    c.removeSelectedText();
    m_impl->SetCursor(c);
    m_impl->DropRemovedImages();
}

// Works on two levels: the document's default font, for text without a format of its own, and the
// current selection or typing position, into which the format is merged.
bool CRichEditUI::SetDefaultCharFormat(const CHARFORMAT2W& cf)
{
    QTextCharFormat f = ToQtFormat(cf, InterfaceFamilies(m_pManager));
    // Starts from the present default font and changes only the properties the mask asked for.
    QFont font = m_impl->doc.defaultFont();
    if (f.hasProperty(QTextFormat::FontPointSize))
        font.setPointSizeF(f.fontPointSize());
    if (f.hasProperty(QTextFormat::FontWeight))
        font.setBold(f.fontWeight() >= QFont::Bold);
    if (f.hasProperty(QTextFormat::FontItalic))
        font.setItalic(f.fontItalic());
    if (f.hasProperty(QTextFormat::FontUnderline))
        font.setUnderline(f.fontUnderline());
    if (f.hasProperty(QTextFormat::FontFamilies))
        font.setFamilies(f.fontFamilies().toStringList());
    m_impl->doc.setDefaultFont(font);
    if (f.hasProperty(QTextFormat::ForegroundBrush))
        m_dwTextColor = 0xFF000000 | ToColorRef(f.foreground().color());
    QTextCursor c = m_impl->Cursor();
    c.mergeCharFormat(f);
    m_impl->SetCursor(c);
    return true;
}

bool CRichEditUI::SetSelectionCharFormat(const CHARFORMAT2W& cf)
{
    QTextCursor c = m_impl->Cursor();
    c.mergeCharFormat(ToQtFormat(cf, InterfaceFamilies(m_pManager)));
    m_impl->SetCursor(c);
    return true;
}

bool CRichEditUI::GetSelectionCharFormat(CHARFORMAT2W& cf) const
{
    // This is the format at the cursor position, so a selection of mixed formats reports just one
    // of them.
    QTextCharFormat f = m_impl->Cursor().charFormat();
    cf.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_SIZE | CFM_COLOR | CFM_FACE;
    cf.dwEffects = (f.fontWeight() >= QFont::Bold ? CFE_BOLD : 0) | (f.fontItalic() ? CFE_ITALIC : 0) |
                   (f.fontUnderline() ? CFE_UNDERLINE : 0);
    // Text without a size of its own reports that of the default font, back in twips: 9 points
    // give 180.
    cf.yHeight = static_cast<LONG>((f.fontPointSize() > 0 ? f.fontPointSize() : m_impl->doc.defaultFont().pointSizeF()) * 20);
    cf.crTextColor = f.hasProperty(QTextFormat::ForegroundBrush) ? ToColorRef(f.foreground().color()) : 0;
    QStringList families = f.fontFamilies().toStringList();
    std::wstring face = (families.isEmpty() ? m_impl->doc.defaultFont().family() : families.first()).toStdWString();
    // wcsncpy writes no terminator when the name fills all 31 characters, so the last place is set
    // by hand.
    wcsncpy(cf.szFaceName, face.c_str(), 31);
    cf.szFaceName[31] = 0;
    return true;
}

// Converts twips to pixels and merges only the fields named in dwMask: an indent of 300 becomes
// 300 / 15 = 20 pixels.
bool CRichEditUI::SetParaFormat(const PARAFORMAT2& pf)
{
    QTextBlockFormat f;
    if (pf.dwMask & PFM_STARTINDENT)
        f.setLeftMargin(pf.dxStartIndent / kTwipsPerPixel);
    if (pf.dwMask & PFM_RIGHTINDENT)
        f.setRightMargin(pf.dxRightIndent / kTwipsPerPixel);
    if (pf.dwMask & PFM_SPACEBEFORE)
        f.setTopMargin(pf.dySpaceBefore / kTwipsPerPixel);
    if (pf.dwMask & PFM_SPACEAFTER)
        f.setBottomMargin(pf.dySpaceAfter / kTwipsPerPixel);
    // Only rule 4 is carried over, as a fixed line height; with other rules the line height stays
    // as it is.
    if ((pf.dwMask & PFM_LINESPACING) && pf.bLineSpacingRule == 4 && pf.dyLineSpacing > 0)
        f.setLineHeight(pf.dyLineSpacing / kTwipsPerPixel, QTextBlockFormat::FixedHeight);
    QTextCursor c = m_impl->Cursor();
    c.mergeBlockFormat(f);
    m_impl->SetCursor(c);
    return true;
}

// Counts different files, not places: one file inserted five times counts once.
int CRichEditUI::GetImageCount() const
{
    return static_cast<int>(m_impl->movies.size());
}

void CRichEditUI::BeginBatch()
{
    // The edit block belongs to the document, not to this temporary cursor, so EndBatch can close
    // it through another one. Calls must pair up, since layout waits for the outermost end.
    QTextCursor(&m_impl->doc).beginEditBlock();
}

void CRichEditUI::EndBatch()
{
    QTextCursor(&m_impl->doc).endEditBlock();
}

// Inserts the picture at the cursor. The first use of a path loads it and registers its current
// frame under a new resource name; later uses share that animation. A file that QMovie cannot read
// is logged and gives false, with the text unchanged.
bool CRichEditUI::InsertGif(const CDuiString& path)
{
    QString file = QString::fromStdWString(path);
    auto found = m_impl->movies.find(file);
    if (found == m_impl->movies.end()) {
        auto movie = std::make_unique<QMovie>(file);
        if (!movie->isValid()) {
            UiLog(L"Error : image \"%ls\" cannot be inserted", path.c_str());
            return false;
        }
        // Loads the first frame now, because the resource and the width and height below are taken
        // from the current image.
        movie->jumpToFrame(0);
        QUrl url(QStringLiteral("kiravo-image://%1").arg(m_impl->nextImage++));
        movie->setProperty(kImageUrlProperty, url);
        m_impl->doc.addResource(QTextDocument::ImageResource, url, movie->currentImage());
        // QMovie reports 0 when the format cannot tell its frame count, so such a file is played
        // as well; only a known single frame stays still.
        if (movie->frameCount() != 1) {
            QMovie* raw = movie.get();
            Impl* impl = m_impl.get();
            // Each frame replaces the resource under the same name, and a repaint shows it
            // wherever the image stands. The movie is also the context object, so the connection
            // ends with it, and Impl, which owns the movie, is still there when it fires.
            QObject::connect(raw, &QMovie::frameChanged, raw, [impl, raw, url](int) {
                impl->doc.addResource(QTextDocument::ImageResource, url, raw->currentImage());
                if (impl->edit)
                    impl->edit->viewport()->update();
            });
            raw->start();
        }
        found = m_impl->movies.emplace(file, std::move(movie)).first;
    }
    const QMovie& movie = *found->second;
    QTextImageFormat format;
    format.setName(Impl::UrlOf(movie).toString());
    format.setWidth(movie.currentImage().width());
    format.setHeight(movie.currentImage().height());
    // The path travels with the character's format, which is where GetData finds the name to
    // write.
    format.setProperty(kGifPathProperty, file);
    ProgrammaticScope scope(m_impl->programmatic);
    QTextCursor c = m_impl->Cursor();
    c.insertImage(format);
    m_impl->SetCursor(c);
    return true;
}

void CRichEditUI::EndDown()
{
    QTextCursor c = m_impl->Cursor();
    c.movePosition(QTextCursor::End);
    m_impl->SetCursor(c);
    if (m_impl->edit) {
        m_impl->edit->ensureCursorVisible();
        // ensureCursorVisible only brings the caret into view; this also shows the margin below
        // the last line.
        m_impl->edit->verticalScrollBar()->setValue(m_impl->edit->verticalScrollBar()->maximum());
    }
}

void CRichEditUI::HomeUp()
{
    QTextCursor c = m_impl->Cursor();
    c.movePosition(QTextCursor::Start);
    m_impl->SetCursor(c);
    if (m_impl->edit)
        m_impl->edit->verticalScrollBar()->setValue(0);
}

// Creates the native widget once. Without a manager or a host widget it returns with nothing
// changed, so a later call can still succeed.
void CRichEditUI::DoInit()
{
    if (m_impl->edit || !m_pManager)
        return;
    QWidget* host = platform::ui::NativeWidgetOf(m_pManager->GetPaintWindow());
    if (!host)
        return;
    auto* edit = new NativeRichEdit(host);
    edit->setFrameShape(QFrame::NoFrame);
    // Must come before setTextCursor, as the stored cursor belongs to this document and not to the
    // one the widget starts with.
    edit->setDocument(&m_impl->doc);
    edit->setReadOnly(m_bReadOnly);
    edit->setEnabled(IsEnabled());
    edit->setTextCursor(m_impl->cursor);
    if (m_dwBackColor) {
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Base, ToQColor(m_dwBackColor));
        edit->setPalette(pal);
    }
    // A font index from the attributes wins. Without one, the manager's default is used only if
    // the document font is still Qt's own, so a font set through SetDefaultCharFormat stays.
    if (m_iFont >= 0 || m_impl->doc.defaultFont() == QFont())
        m_impl->doc.setDefaultFont(PaintManagerAccess::FontOf(m_pManager, m_iFont));
    if (m_dwTextColor)
        edit->setTextColor(ToQColor(m_dwTextColor));
    // Returning false lets QTextEdit insert the line break; otherwise the key is used up and the
    // owner gets "return".
    edit->onReturn = [this]() {
        if (m_bWantReturn)
            return false;
        if (m_pManager)
            m_pManager->SendNotify(this, L"return");
        return true;
    };
    Impl* impl = m_impl.get();
    // Connected after the setup above, so that does not notify. The widget is the context object,
    // so the callback ends with it.
    QObject::connect(edit, &QTextEdit::textChanged, edit, [this, impl]() {
        if (impl->programmatic > 0)
            return;
        // Cuts from the end of the document, wherever the typing took place: with limit 10 and
        // length 12, the last 2 characters go. The scope keeps the signal raised by this removal
        // from entering the handler's body again.
        if (impl->Length() > m_lTextLimit) {
            ProgrammaticScope scope(impl->programmatic);
            QTextCursor c(&impl->doc);
            c.setPosition(static_cast<int>(m_lTextLimit));
            c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            c.removeSelectedText();
        }
        if (m_pManager)
            m_pManager->SendNotify(this, L"textchanged");
    });
    m_impl->edit = edit;
    // The control may have been laid out before the widget existed, so its rectangle is applied
    // once more, now to the widget too.
    SetPos(m_rcItem, false);
    // Qt keeps a child added to a window already on screen hidden until it is shown explicitly.
    edit->setVisible(IsVisible());
}

void CRichEditUI::SetPos(RECT rc, bool needInvalidate)
{
    CContainerUI::SetPos(rc, needInvalidate);
    if (m_impl->edit) {
        // Starts from the rectangle the base class stored. For an item from 0 to 200 with inset 2
        // and padding 4 on both sides, the widget spans 6 to 194.
        RECT r = m_rcItem;
        r.left += m_rcInset.left + m_rcTextPadding.left;
        r.top += m_rcInset.top + m_rcTextPadding.top;
        r.right -= m_rcInset.right + m_rcTextPadding.right;
        r.bottom -= m_rcInset.bottom + m_rcTextPadding.bottom;
        m_impl->edit->setGeometry(ToQRect(r));
    }
}

void CRichEditUI::SetVisible(bool visible)
{
    CContainerUI::SetVisible(visible);
    // Asks IsVisible after the base call instead of using the argument, so the widget follows the
    // state the control reports. SetInternVisible does the same.
    if (m_impl->edit)
        m_impl->edit->setVisible(IsVisible());
}

void CRichEditUI::SetInternVisible(bool visible)
{
    CContainerUI::SetInternVisible(visible);
    if (m_impl->edit)
        m_impl->edit->setVisible(IsVisible());
}

void CRichEditUI::SetEnabled(bool enable)
{
    CContainerUI::SetEnabled(enable);
    if (m_impl->edit)
        m_impl->edit->setEnabled(enable);
}

void CRichEditUI::DoEvent(TEventUI& event)
{
    // Hands the focus on to the widget, which takes the keyboard from there. The base class does
    // not see this event, so m_bFocused is set here.
    if (event.Type == UIEVENT_SETFOCUS && m_impl->edit) {
        m_bFocused = true;
        m_impl->edit->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (event.Type == UIEVENT_SETCURSOR) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_IBEAM));
        return;
    }
    CContainerUI::DoEvent(event);
}

void CRichEditUI::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    // The font index and text colour are only stored and reach the widget when DoInit creates it;
    // the padding takes effect at the next SetPos. A limit that is not a number parses as 0 and so
    // gives 32767. The names in the empty branch are accepted without effect and kept from the
    // base class.
    if (wcscmp(name, L"readonly") == 0)
        SetReadOnly(ParseBool(value));
    else if (wcscmp(name, L"wantreturn") == 0)
        SetWantReturn(ParseBool(value));
    else if (wcscmp(name, L"maxchar") == 0 || wcscmp(name, L"limittext") == 0)
        SetLimitText(static_cast<LONG>(wcstol(value, nullptr, 10)));
    else if (wcscmp(name, L"font") == 0)
        m_iFont = static_cast<int>(wcstol(value, nullptr, 10));
    else if (wcscmp(name, L"textcolor") == 0)
        m_dwTextColor = ParseColor(value);
    else if (wcscmp(name, L"textpadding") == 0)
        m_rcTextPadding = ParseRect(value);
    else if (wcscmp(name, L"multiline") == 0 || wcscmp(name, L"rich") == 0 || wcscmp(name, L"vscrollbar") == 0 ||
             wcscmp(name, L"autovscroll") == 0 || wcscmp(name, L"wantctrlreturn") == 0 || wcscmp(name, L"wanttab") == 0)
        ; // always so on this backend
    else
        CContainerUI::SetAttribute(name, value);
}

} // namespace DuiLib
