// CEditUI with a native QLineEdit while focused.
#include "platform/ui/UIEdit.h"

#include "platform/ui/RenderContext.h"
#include "platform/ui/UIManager.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/WindowApi.h"

#include <QIntValidator>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpressionValidator>

#include <cwchar>

namespace DuiLib {

// Keeps a text field that paints itself while idle and lays a QLineEdit over its padded area for
// typing. Focus or a mouse press leads from DoEvent to ShowNativeEdit(true), which builds the
// QLineEdit from the stored settings; losing focus, hiding or disabling leads to
// ShowNativeEdit(false), which takes the text back into m_sText and drops the widget. The member
// fields are the lasting state, so setters write them first and several also pass the change to an
// open edit. A null edit pointer means the painted state, and PaintText depends on that.
struct CEditUI::Native
{
    // Becomes null by itself when the host widget destroys the edit as its child, so a test on it
    // holds at any time.
    QPointer<QLineEdit> edit;
};

CEditUI::CEditUI() : m_native(std::make_unique<Native>())
{
    // Painting and the native edit's geometry both use this padding, so the text stays in place
    // when one replaces the other.
    m_rcTextPadding = RECT{4, 3, 4, 3};
    m_dwBackColor = 0xFFFFFFFF;
}

CEditUI::~CEditUI()
{
    // The host widget also owns the edit; if the host went first the pointer is already null and
    // nothing is deleted twice.
    if (m_native->edit)
        delete m_native->edit.data();
}

LPCTSTR CEditUI::GetClass() const
{
    return L"EditUI";
}

void* CEditUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"Edit") == 0)
        return this;
    return CLabelUI::GetInterface(name);
}

UINT CEditUI::GetControlFlags() const
{
    return IsEnabled() ? (UIFLAG_SETCURSOR | UIFLAG_TABSTOP) : 0;
}

void CEditUI::SetEnabled(bool enable)
{
    CControlUI::SetEnabled(enable);
    // The base call comes first so that IsEnabled() gives the new state. Resetting the button
    // state drops the hot look, and closing the edit stores what was typed so far.
    if (!IsEnabled()) {
        m_uButtonState = 0;
        ShowNativeEdit(false);
    }
}

void CEditUI::SetText(const CDuiString& text)
{
    m_sText = text;
    if (m_native->edit) {
        // Mutes the edit's own signals while code replaces its text; they are restored at the end
        // of this scope.
        QSignalBlocker block(m_native->edit.data());
        m_native->edit->setText(QString::fromStdWString(text));
    }
    Invalidate();
}

void CEditUI::SetMaxChar(UINT max)
{
    m_uMaxChar = max;
    if (m_native->edit)
        m_native->edit->setMaxLength(static_cast<int>(max));
}

UINT CEditUI::GetMaxChar() const
{
    return m_uMaxChar;
}

void CEditUI::SetReadOnly(bool readOnly)
{
    m_bReadOnly = readOnly;
    if (m_native->edit)
        m_native->edit->setReadOnly(readOnly);
    Invalidate();
}

bool CEditUI::IsReadOnly() const
{
    return m_bReadOnly;
}

void CEditUI::SetPasswordMode(bool password)
{
    m_bPasswordMode = password;
    if (m_native->edit)
        m_native->edit->setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    Invalidate();
}

bool CEditUI::IsPasswordMode() const
{
    return m_bPasswordMode;
}

void CEditUI::SetPasswordChar(wchar_t ch)
{
    m_cPasswordChar = ch;
    Invalidate();
}

wchar_t CEditUI::GetPasswordChar() const
{
    return m_cPasswordChar;
}

void CEditUI::SetNumberOnly(bool numberOnly)
{
    // ShowNativeEdit reads the flag when it builds an edit and installs the validator then.
    m_bNumberOnly = numberOnly;
}

bool CEditUI::IsNumberOnly() const
{
    return m_bNumberOnly;
}

void CEditUI::SetNativeEditBkColor(DWORD color)
{
    m_dwEditbkColor = color;
}

void CEditUI::SetSel(long start, long end)
{
    if (!m_native->edit)
        return;
    int length = m_native->edit->text().size();
    // Both ends are clamped to the text. With 5 characters, start 2 and end -1 select 3 characters
    // from position 2; start 4 and end 2 give a length of -2, which becomes 0.
    int from = static_cast<int>(std::max(0L, std::min<long>(start, length)));
    int to = end < 0 ? length : static_cast<int>(std::min<long>(end, length));
    m_native->edit->setSelection(from, std::max(0, to - from));
}

void CEditUI::SetPos(RECT rc, bool needInvalidate)
{
    CLabelUI::SetPos(rc, needInvalidate);
    // The edit covers the item minus the padding: an item at 10,10,110,34 with the default padding
    // puts it at 14,13,106,31. ShowNativeEdit relies on this block to place a new edit.
    if (m_native->edit) {
        RECT r = m_rcItem;
        r.left += m_rcTextPadding.left;
        r.right -= m_rcTextPadding.right;
        r.top += m_rcTextPadding.top;
        r.bottom -= m_rcTextPadding.bottom;
        m_native->edit->setGeometry(ToQRect(r));
    }
}

void CEditUI::SetVisible(bool visible)
{
    CLabelUI::SetVisible(visible);
    // The edit is a separate child widget of the host and would stay on screen if it were not
    // closed along with the field.
    if (!IsVisible())
        ShowNativeEdit(false);
}

void CEditUI::SetInternVisible(bool visible)
{
    CLabelUI::SetInternVisible(visible);
    if (!IsVisible())
        ShowNativeEdit(false);
}

SIZE CEditUI::EstimateSize(SIZE available)
{
    // Without a fixed height the field is one line of its font plus 6, as much as the default top
    // and bottom padding together: a font height of 16 gives 22.
    if (m_cxyFixed.cy == 0 && m_pManager)
        return SIZE{m_cxyFixed.cx, m_pManager->GetFontInfo(m_iFont)->tmHeight + 6};
    return CLabelUI::EstimateSize(available);
}

void CEditUI::ShowNativeEdit(bool show)
{
    if (!show) {
        if (m_native->edit) {
            QLineEdit* edit = m_native->edit.data();
            // Taken before the edit goes, because PaintText draws m_sText from here on.
            m_sText = edit->text().toStdWString();
            // Cleared before hide(), so that a focus change caused by hiding, should it lead back
            // here, finds no edit and stops.
            m_native->edit.clear();
            edit->hide();
            // Deferred, since this may run inside one of the edit's own signals, where deleting
            // the sender at once would break the call in progress.
            edit->deleteLater();
            Invalidate();
        }
        return;
    }
    // An open edit is kept with its cursor and selection, so a focus event followed by a mouse
    // press builds just one.
    if (m_native->edit || !m_pManager)
        return;
    QWidget* host = platform::ui::NativeWidgetOf(m_pManager->GetPaintWindow());
    if (!host)
        return;
    auto* edit = new QLineEdit(host);
    edit->setFrame(false);
    edit->setFont(PaintManagerAccess::FontOf(m_pManager, m_iFont));
    // The limit goes in before the text, so setText cuts a longer text to it.
    edit->setMaxLength(static_cast<int>(m_uMaxChar));
    edit->setReadOnly(m_bReadOnly);
    edit->setEchoMode(m_bPasswordMode ? QLineEdit::Password : QLineEdit::Normal);
    // Accepts digits and the empty text. The edit is the validator's parent and deletes it.
    if (m_bNumberOnly)
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, ToQColor(m_dwEditbkColor));
    if (m_dwTextColor)
        pal.setColor(QPalette::Text, ToQColor(m_dwTextColor));
    edit->setPalette(pal);
    edit->setText(QString::fromStdWString(m_sText));
    m_native->edit = edit;
    // textEdited fires for user input and not for setText, which keeps SetText silent. With the
    // edit as context object the connection ends when the edit is destroyed.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [this](const QString& text) {
        m_sText = text.toStdWString();
        if (m_pManager)
            m_pManager->SendNotify(this, L"textchanged");
    });
    QObject::connect(edit, &QLineEdit::returnPressed, edit, [this]() {
        if (m_pManager)
            m_pManager->SendNotify(this, L"return");
    });
    // m_native->edit is already assigned, so SetPos finds the new edit and gives it its geometry
    // before it is shown.
    SetPos(m_rcItem, false);
    edit->show();
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
}

void CEditUI::DoEvent(TEventUI& event)
{
    // The two marker values enclose the mouse events; with the mouse off these go up to the
    // parent, and other events are still handled below.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent)
            m_pParent->DoEvent(event);
        else
            CLabelUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_SETCURSOR:
        ::SetCursor(::LoadCursorW(nullptr, IDC_IBEAM));
        return;
    case UIEVENT_SETFOCUS:
        CLabelUI::DoEvent(event);
        if (IsEnabled())
            ShowNativeEdit(true);
        return;
    case UIEVENT_KILLFOCUS:
        CLabelUI::DoEvent(event);
        ShowNativeEdit(false);
        return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
        if (IsEnabled())
            ShowNativeEdit(true);
        return;
    case UIEVENT_MOUSEMOVE:
    case UIEVENT_BUTTONUP:
        return;
    case UIEVENT_MOUSEENTER:
        if (IsEnabled()) {
            m_uButtonState |= UISTATE_HOT;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSELEAVE:
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
        return;
    default:
        CLabelUI::DoEvent(event);
        return;
    }
}

void CEditUI::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    if (wcscmp(name, L"readonly") == 0)
        SetReadOnly(ParseBool(value));
    else if (wcscmp(name, L"numberonly") == 0)
        SetNumberOnly(ParseBool(value));
    else if (wcscmp(name, L"password") == 0)
        SetPasswordMode(ParseBool(value));
    else if (wcscmp(name, L"passwordchar") == 0)
        SetPasswordChar(value[0]);
    else if (wcscmp(name, L"maxchar") == 0)
        SetMaxChar(static_cast<UINT>(wcstoul(value, nullptr, 10)));
    else if (wcscmp(name, L"normalimage") == 0)
        m_sNormalImage = value;
    else if (wcscmp(name, L"hotimage") == 0)
        m_sHotImage = value;
    else if (wcscmp(name, L"focusedimage") == 0)
        m_sFocusedImage = value;
    else if (wcscmp(name, L"disabledimage") == 0)
        m_sDisabledImage = value;
    else if (wcscmp(name, L"nativebkcolor") == 0)
        SetNativeEditBkColor(ParseColor(value));
    else
        CLabelUI::SetAttribute(name, value);
}

void CEditUI::PaintStatusImage(HDC hDC)
{
    // The first state that applies and has an image wins. A state without one falls through, so a
    // disabled field with no disabled image can still show the normal one.
    if (!IsEnabled() && !m_sDisabledImage.empty())
        DrawImage(hDC, m_sDisabledImage);
    else if (IsFocused() && !m_sFocusedImage.empty())
        DrawImage(hDC, m_sFocusedImage);
    else if ((m_uButtonState & UISTATE_HOT) && !m_sHotImage.empty())
        DrawImage(hDC, m_sHotImage);
    else if (!m_sNormalImage.empty())
        DrawImage(hDC, m_sNormalImage);
}

void CEditUI::PaintText(HDC hDC)
{
    // An open edit shows the text itself, so nothing is drawn beneath it.
    if (m_sText.empty() || !m_pManager || m_native->edit)
        return;
    // One mask character stands for each stored one, so "abc" is drawn as "***" with the default
    // character.
    CDuiString text = m_bPasswordMode ? CDuiString(m_sText.size(), m_cPasswordChar) : m_sText;
    DWORD color = m_dwTextColor ? m_dwTextColor : m_pManager->GetDefaultFontColor();
    if (!IsEnabled())
        color = m_dwDisabledTextColor ? m_dwDisabledTextColor : m_pManager->GetDefaultDisabledColor();
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.right -= m_rcTextPadding.right;
    rc.top += m_rcTextPadding.top;
    rc.bottom -= m_rcTextPadding.bottom;
    CRenderEngine::DrawText(hDC, m_pManager, rc, text, color, m_iFont, DT_SINGLELINE | m_uTextStyle);
}

} // namespace DuiLib
