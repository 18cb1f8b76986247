// The device property page on the skinned UI layer: the skin is written from
// the device's controls, one labelled slider each.
#include "platform/media/GraphPropertyWindow.h"

#include "platform/media/GraphText.h"
#include "platform/ui/UIlib.h"
#include "platform/ui/WindowApi.h"

#include <string>
#include <vector>

namespace platform::media {

namespace {

// Works in one pass over the source text, so the ampersand of an entity just written is never
// escaped again: R&D becomes R&amp;D. Escaping the double quote keeps a name inside the quoted
// attribute it is put into.
std::wstring XmlEscaped(const std::wstring& text)
{
    std::wstring out;
    for (wchar_t ch : text) {
        switch (ch) {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        case L'"': out += L"&quot;"; break;
        default: out.push_back(ch); break;
        }
    }
    return out;
}

// The index into m_controls ties skin and device together: GetSkinFile names slider i "control"
// plus i, and Notify turns that number back into the entry whose name goes to WriteDeviceControl.
// The vector must therefore keep its order while the window is open.
class CDevicePropertyWnd final : public DuiLib::WindowImplBase
{
public:
    CDevicePropertyWnd(const CGraphDevice& device, std::vector<GraphControl> controls)
        : m_device(device), m_controls(std::move(controls))
    {
    }

    LPCTSTR GetWindowClassName() const override { return kDevicePropertyWindowClass; }

protected:
    DuiLib::CDuiString GetSkinFolder() override { return L""; }
    DuiLib::CDuiString GetSkinFile() override
    {
        // With no controls one row is still reserved, for the sentence shown instead of sliders.
        int rows = static_cast<int>(m_controls.empty() ? 1 : m_controls.size());
        // A row takes 34: 28 of height and 6 of padding. Three controls give 96 + 102 = 198.
        std::wstring xml = L"<Window size=\"360," + std::to_wstring(96 + rows * 34) + L"\" caption=\"0,0,0,30\">"
                           L"<Font id=\"0\" name=\"DejaVu Sans\" size=\"13\" default=\"true\" />"
                           L"<VerticalLayout bkcolor=\"#FFFFFFFF\" bordercolor=\"#FF2B6CB0\" bordersize=\"1\">"
                           L"<Label name=\"title\" height=\"30\" bkcolor=\"#FF2B6CB0\" textcolor=\"#FFFFFFFF\" "
                           L"textpadding=\"10,0,0,0\" text=\"" +
                           XmlEscaped(Utf8ToWideText(m_device.Name())) + L"\" />"
                           L"<VerticalLayout inset=\"12,8,12,0\" childpadding=\"6\">";
        if (m_controls.empty())
            xml += L"<Label name=\"none\" height=\"28\" text=\"This device offers no settings.\" />";
        for (size_t i = 0; i < m_controls.size(); ++i) {
            const GraphControl& c = m_controls[i];
            xml += L"<HorizontalLayout height=\"28\"><Label width=\"110\" text=\"" +
                   XmlEscaped(Utf8ToWideText(c.name)) + L"\" /><Slider name=\"control" + std::to_wstring(i) +
                   L"\" min=\"" + std::to_wstring(c.minimum) + L"\" max=\"" + std::to_wstring(c.maximum) +
                   L"\" value=\"" + std::to_wstring(c.value) + L"\" bkcolor=\"#FFE8EDF3\" "
                   L"foreimage=\"\" forecolor=\"#FF2B6CB0\" /></HorizontalLayout>";
        }
        // The empty Control takes the width left over and so pushes the button to the right.
        xml += L"</VerticalLayout><HorizontalLayout height=\"40\" inset=\"12,6,12,6\"><Control />"
               L"<Button name=\"closebtn\" width=\"76\" text=\"Close\" bkcolor=\"#FFE8EDF3\" "
               L"bordercolor=\"#FF9AA8B8\" bordersize=\"1\" /></HorizontalLayout></VerticalLayout></Window>";
        return xml;
    }

    void Notify(DuiLib::TNotifyUI& msg) override
    {
        if (msg.sType == L"valuechanged" && msg.pSender) {
            std::wstring name = msg.pSender->GetName();
            // A prefix test: rfind from position 0 can match only at the start of the name.
            if (name.rfind(L"control", 0) == 0) {
                // Skips the seven letters of "control", so "control12" gives 12. stoul throws when
                // no digits follow, and the cast below needs a slider, so no other element of the
                // skin may take this prefix.
                size_t index = std::stoul(name.substr(7));
                auto* slider = static_cast<DuiLib::CSliderUI*>(msg.pSender);
                if (index < m_controls.size())
                    WriteDeviceControl(m_device, m_controls[index].name, slider->GetValue());
            }
        }
        // The base gets every notification, slider changes included; the click on closebtn is left
        // to it.
        WindowImplBase::Notify(msg);
    }

private:
    CGraphDevice m_device;
    std::vector<GraphControl> m_controls;
};

} // namespace

bool ShowDevicePropertyWindow(const CGraphDevice& device)
{
    // The controls are read once, before the window exists, so the sliders start from these
    // values.
    CDevicePropertyWnd window(device, ReadDeviceControls(device));
    if (!window.CreateDuiWindow(nullptr, L"Properties", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0))
        return false;
    window.CenterWindow();
    // Blocks until the window closes, which keeps the window object on the stack alive while it is
    // in use.
    window.ShowModal();
    return true;
}

} // namespace platform::media
