// CDialogBuilder on QXmlStreamReader.
#include "platform/ui/UIDlgBuilder.h"

#include "platform/ui/UIButton.h"
#include "platform/ui/UICombo.h"
#include "platform/ui/UIList.h"
#include "platform/ui/UIContainer.h"
#include "platform/ui/UIEdit.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIManager.h"
#include "platform/ui/UIProgress.h"
#include "platform/ui/UIRichEdit.h"
#include "platform/ui/UIScrollBar.h"
#include "platform/TextSource.h"

#include <QFile>
#include <QXmlStreamReader>

#include <cwchar>
#include <memory>
#include <utility>
#include <vector>

namespace DuiLib {
namespace {

// Turns skin XML into live controls in two steps: the whole document is first copied into a tree
// of these nodes, then Builder walks the tree and creates the controls, so malformed XML is found
// before any control exists. CDialogBuilder::Create chooses between inline text and a file, and
// for a Window root hands window settings, fonts and default attributes to the manager before
// building, because Builder asks for those defaults at each control. Trouble with a single element
// is logged and the element or attribute skipped, while an unreadable file or bad XML ends the
// call with null and sets m_lastError.
struct Node
{
    std::wstring tag;
    std::vector<std::pair<std::wstring, std::wstring>> attributes;
    std::vector<Node> children;
    int line = 0;

    // Names must match exactly, case included. Null means the attribute is missing, which callers
    // keep apart from an empty value; the pointer lasts as long as the node's attribute list is
    // unchanged.
    const std::wstring* Attr(const wchar_t* name) const
    {
        for (const auto& [n, v] : attributes) {
            if (n == name)
                return &v;
        }
        return nullptr;
    }
};

// Builds the tree with a stack of open elements: a start tag adds a node to the top one and goes
// on the stack, an end tag takes it off. A self-closed tag is reported as both, so it is pushed
// and popped at once.
bool ReadTree(QXmlStreamReader& reader, Node* root, std::wstring* error)
{
    // Pointers into the children lists stay valid here. A push may move the siblings already in
    // that list, but those are closed and off the stack by then.
    std::vector<Node*> stack;
    bool haveRoot = false;
    while (!reader.atEnd()) {
        QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            Node node;
            node.tag = reader.name().toString().toStdWString();
            node.line = static_cast<int>(reader.lineNumber());
            for (const QXmlStreamAttribute& a : reader.attributes())
                node.attributes.emplace_back(a.name().toString().toStdWString(), a.value().toString().toStdWString());
            if (stack.empty()) {
                *root = std::move(node);
                haveRoot = true;
                stack.push_back(root);
            } else {
                stack.back()->children.push_back(std::move(node));
                // The address is taken after the push, since the local node has been moved from
                // and dies at the end of this block.
                stack.push_back(&stack.back()->children.back());
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (!stack.empty())
                stack.pop_back();
        }
    }
    // The reader also reports its end after an error, so the loop may have stopped halfway. Root
    // is then only partly filled and must not be used.
    if (reader.hasError()) {
        *error = QStringLiteral("%1 (line %2, column %3)")
                     .arg(reader.errorString())
                     .arg(reader.lineNumber())
                     .arg(reader.columnNumber())
                     .toStdWString();
        return false;
    }
    if (!haveRoot) {
        *error = L"no root element";
        return false;
    }
    return true;
}

// Returns a new control that the caller owns, or null for an unknown tag, which lets Parse turn to
// the callback. A new entry needs a class that can be made without arguments.
CControlUI* CreateBuiltin(const std::wstring& tag)
{
    static const std::pair<const wchar_t*, CControlUI* (*)()> kBuiltins[] = {
        {L"Control", []() -> CControlUI* { return new CControlUI; }},
        {L"Container", []() -> CControlUI* { return new CContainerUI; }},
        {L"VerticalLayout", []() -> CControlUI* { return new CVerticalLayoutUI; }},
        {L"HorizontalLayout", []() -> CControlUI* { return new CHorizontalLayoutUI; }},
        {L"TabLayout", []() -> CControlUI* { return new CTabLayoutUI; }},
        {L"Label", []() -> CControlUI* { return new CLabelUI; }},
        {L"Text", []() -> CControlUI* { return new CTextUI; }},
        {L"Button", []() -> CControlUI* { return new CButtonUI; }},
        {L"Option", []() -> CControlUI* { return new COptionUI; }},
        {L"CheckBox", []() -> CControlUI* { return new CCheckBoxUI; }},
        {L"Edit", []() -> CControlUI* { return new CEditUI; }},
        {L"Progress", []() -> CControlUI* { return new CProgressUI; }},
        {L"Slider", []() -> CControlUI* { return new CSliderUI; }},
        {L"RichEdit", []() -> CControlUI* { return new CRichEditUI; }},
        {L"List", []() -> CControlUI* { return new CListUI; }},
        {L"ListElement", []() -> CControlUI* { return new CListElementUI; }},
        {L"ListLabelElement", []() -> CControlUI* { return new CListLabelElementUI; }},
        {L"ListContainerElement", []() -> CControlUI* { return new CListContainerElementUI; }},
        {L"Combo", []() -> CControlUI* { return new CComboUI; }},
        {L"ScrollBar", []() -> CControlUI* { return new CScrollBarUI; }},
    };
    for (const auto& [name, make] : kBuiltins) {
        if (EqualsNoCase(name, tag.c_str()))
            return make();
    }
    return nullptr;
}

// Applies the attributes in the order the skin gives them. Unlike tags, names must match exactly,
// so "Size" ends up in the unknown-attribute log.
void ApplyWindowAttributes(const Node& node, CPaintManagerUI* manager)
{
    for (const auto& [name, value] : node.attributes) {
        const wchar_t* v = value.c_str();
        if (name == L"size") {
            SIZE sz = ParseSize(v);
            manager->SetInitSize(sz.cx, sz.cy);
        } else if (name == L"sizebox")
            manager->SetSizeBox(ParseRect(v));
        else if (name == L"caption")
            manager->SetCaptionRect(ParseRect(v));
        else if (name == L"roundcorner") {
            SIZE sz = ParseSize(v);
            manager->SetRoundCorner(sz.cx, sz.cy);
        } else if (name == L"mininfo") {
            SIZE sz = ParseSize(v);
            manager->SetMinInfo(sz.cx, sz.cy);
        } else if (name == L"maxinfo") {
            SIZE sz = ParseSize(v);
            manager->SetMaxInfo(sz.cx, sz.cy);
        } else if (name == L"alpha")
            manager->SetTransparent(static_cast<int>(wcstol(v, nullptr, 10)));
        else if (name == L"defaultfontcolor")
            manager->SetDefaultFontColor(ParseColor(v));
        else if (name == L"disabledfontcolor")
            manager->SetDefaultDisabledColor(ParseColor(v));
        else if (name == L"showdirty" || name == L"bktrans" || name == L"linkfontcolor" || name == L"selectedcolor")
            ; // accepted, nothing to do on this backend
        else
            UiLog(L"Error : skin attribute \"%ls\" is unknown to Window", name.c_str());
    }
}

// A skin names a text's language id beside the text itself: the id's text
// wins when the language has one, the skin's own text is the fallback.
constexpr std::pair<const wchar_t*, const wchar_t*> kLanguageAttributes[] = {
    {L"textid", L"text"},
    {L"tooltipid", L"tooltip"},
    {L"hinttextid", L"hinttext"},
};

// Serves both attribute passes in Parse: a null result marks an ordinary attribute, otherwise it
// names the one to fill, such as "text" for "textid".
const wchar_t* LanguageTarget(const std::wstring& name)
{
    for (const auto& [idName, target] : kLanguageAttributes) {
        if (name == idName)
            return target;
    }
    return nullptr;
}

class Builder
{
public:
    // Both pointers are borrowed and may be null: without a callback only built-in tags work, and
    // without a manager no defaults are applied.
    Builder(IDialogBuilderCallback* callback, CPaintManagerUI* manager) : m_callback(callback), m_manager(manager) {}

    // Builds controls for the children of node, not for node itself, and returns the first one
    // kept at this level or null. The recursive call ignores that result because nested controls
    // have already been added to their parent.
    CControlUI* Parse(const Node& node, CControlUI* parent)
    {
        CControlUI* first = nullptr;
        for (const Node& child : node.children) {
            // These elements describe resources rather than controls, so they are passed over at
            // every depth without an unknown-element message.
            if (EqualsNoCase(child.tag.c_str(), L"Font") || EqualsNoCase(child.tag.c_str(), L"Default") ||
                EqualsNoCase(child.tag.c_str(), L"Image")) {
                continue;
            }
            // Built-in tags are tried first, so a callback can add tags but cannot replace one of
            // these.
            CControlUI* control = CreateBuiltin(child.tag);
            if (!control && m_callback)
                control = m_callback->CreateControl(child.tag.c_str());
            if (!control) {
                // Skipping the element drops everything nested in it too, since its children have
                // not been visited yet.
                UiLog(L"Error : skin element <%ls> (line %d) is unknown; skipped", child.tag.c_str(), child.line);
                continue;
            }
            // Holds the control until a parent accepts it or it becomes a root, so leaving the
            // loop body early deletes it.
            std::unique_ptr<CControlUI> owned(control);
            // Children are built first, so the control's own attributes are set when its content
            // is already in place.
            if (!child.children.empty()) {
                if (control->GetInterface(L"IContainer"))
                    Parse(child, control);
                else
                    UiLog(L"Error : skin element <%ls> (line %d) holds children but is no container", child.tag.c_str(),
                          child.line);
            }
            // Attached before its attributes, as the skin's order expects.
            if (parent) {
                // GetInterface returns void*, so the cast is right only if the class returned
                // exactly an IContainerUI pointer for this name. A class with several bases has to
                // convert before returning.
                auto* container = static_cast<IContainerUI*>(parent->GetInterface(L"IContainer"));
                if (!container || !container->Add(control)) {
                    continue; // owned deletes it
                }
                // Add succeeded, so the parent owns the control now; keeping it in owned as well
                // would delete it twice.
                owned.release();
            }
            if (m_manager) {
                // Defaults go in before the element's own attributes so that the latter are set
                // last: with text="OK" as default and text="Save" on the element, "Save" comes
                // second. The tag is looked up only when the class has no defaults.
                CDuiString defaults = m_manager->GetDefaultAttributeList(control->GetClass());
                if (defaults.empty())
                    defaults = m_manager->GetDefaultAttributeList(child.tag);
                if (!defaults.empty())
                    control->ApplyAttributeList(defaults.c_str());
            }
            // Language ids wait for a second pass. With textid written before text, a single pass
            // would let the skin's fallback overwrite the looked-up text.
            for (const auto& [name, value] : child.attributes) {
                if (!LanguageTarget(name))
                    control->SetAttribute(name.c_str(), value.c_str());
            }
            for (const auto& [name, value] : child.attributes) {
                const wchar_t* target = LanguageTarget(name);
                if (!target)
                    continue;
                wchar_t* end = nullptr;
                const long id = wcstol(value.c_str(), &end, 10);
                // The empty check is needed because wcstol reads "" as 0 with nothing left over.
                // "12a" fails on the rest, "-3" and 65536 on the range, and a number too big for
                // long is clamped and fails there too.
                if (value.empty() || *end != L'\0' || id < 0 || id > 0xFFFF) {
                    UiLog(L"Error : skin element <%ls> (line %d) names no language id in %ls=\"%ls\"",
                          child.tag.c_str(), child.line, name.c_str(), value.c_str());
                    continue;
                }
                std::wstring text = platform::LookupText(static_cast<int>(id));
                // With no text for the id, the fallback set in the first pass stays.
                if (!text.empty())
                    control->SetAttribute(target, text.c_str());
            }
            if (!parent) {
                // Without a parent the control passes to the caller as a plain pointer, so a
                // surplus root has to be deleted by hand below.
                owned.release();
                // A second top-level control has no place: only the first is kept.
                if (first) {
                    UiLog(L"Error : skin has more than one root control; <%ls> ignored", child.tag.c_str());
                    delete control;
                    continue;
                }
            }
            // Under a parent all accepted siblings stay attached, though only the first is
            // returned.
            if (!first)
                first = control;
        }
        return first;
    }

private:
    IDialogBuilderCallback* m_callback;
    CPaintManagerUI* m_manager;
};

} // namespace

// Without a parent the caller owns the returned control; with one, the controls belong to that
// parent. The error text is cleared on entry, so it describes the latest call only, and the
// unnamed argument is ignored.
CControlUI* CDialogBuilder::Create(const CDuiString& xml, LPCTSTR, IDialogBuilderCallback* callback,
                                   CPaintManagerUI* manager, CControlUI* parent)
{
    m_lastError.clear();
    QByteArray data;
    std::wstring source = xml;
    // Only the very first character decides: text with a blank before its "<" is taken for a file
    // name.
    if (!xml.empty() && xml[0] == L'<') {
        data = QString::fromStdWString(xml).toUtf8();
        source = L"(text)";
    } else {
        std::wstring path = xml;
        // Folder and name are joined with nothing between them, so the folder must end in a slash:
        // "/skins/" and "main.xml" give "/skins/main.xml". A path starting with a slash is used as
        // it is.
        if (path.empty() || path[0] != L'/') {
            std::wstring folder = manager ? manager->GetResourceFolder() : CPaintManagerUI::GetResourcePath();
            path = folder + path;
        }
        source = path;
        QFile file(QString::fromStdWString(path));
        if (!file.open(QIODevice::ReadOnly)) {
            m_lastError = L"cannot open skin file " + path;
            UiLog(L"Error : skin file \"%ls\" cannot be opened", path.c_str());
            return nullptr;
        }
        data = file.readAll();
    }

    QXmlStreamReader reader(data);
    Node root;
    std::wstring error;
    if (!ReadTree(reader, &root, &error)) {
        m_lastError = error;
        UiLog(L"Error : skin file \"%ls\" is not well-formed XML: %ls", source.c_str(), error.c_str());
        return nullptr;
    }

    Builder builder(callback, manager);
    if (EqualsNoCase(root.tag.c_str(), L"Window")) {
        if (manager) {
            ApplyWindowAttributes(root, manager);
            int nextFontId = 0;
            // Fonts and defaults are all registered before Parse runs, so a Default written after
            // a control in the skin still applies to it.
            for (const Node& child : root.children) {
                if (EqualsNoCase(child.tag.c_str(), L"Font")) {
                    const std::wstring* id = child.Attr(L"id");
                    const std::wstring* name = child.Attr(L"name");
                    const std::wstring* size = child.Attr(L"size");
                    // A font without an id follows the one before it: no id, id 5, no id gives 0,
                    // 5 and 6.
                    int fontId = id ? static_cast<int>(wcstol(id->c_str(), nullptr, 10)) : nextFontId;
                    nextFontId = fontId + 1;
                    auto flag = [&child](const wchar_t* n) {
                        const std::wstring* v = child.Attr(n);
                        return v && ParseBool(v->c_str());
                    };
                    // A font without a size gets 12, and a flag that is not given counts as false.
                    manager->AddFont(fontId, name ? *name : L"", size ? static_cast<int>(wcstol(size->c_str(), nullptr, 10)) : 12,
                                     flag(L"bold"), flag(L"underline"), flag(L"italic"), flag(L"default"));
                } else if (EqualsNoCase(child.tag.c_str(), L"Default")) {
                    const std::wstring* name = child.Attr(L"name");
                    const std::wstring* value = child.Attr(L"value");
                    if (name && value) {
                        manager->AddDefaultAttributeList(*name, *value);
                        // Skins name the tag ("Button"); controls look up their class ("ButtonUI").
                        manager->AddDefaultAttributeList(*name + L"UI", *value);
                    }
                }
            }
        }
        CControlUI* result = builder.Parse(root, parent);
        // With a parent, a skin without controls is not an error: the call returns null and
        // m_lastError stays empty.
        if (!result && !parent) {
            m_lastError = L"skin has no control";
            UiLog(L"Error : skin \"%ls\" has no control", source.c_str());
        }
        return result;
    }
    // Parse looks only at children, so a root that is itself a control is placed under an empty
    // node and built like any other.
    Node wrapper;
    wrapper.children.push_back(root);
    return builder.Parse(wrapper, parent);
}

} // namespace DuiLib
