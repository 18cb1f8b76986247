// The paint controls' part of the skin builder's callback.
#include "client/controls/PaintControls.h"

#include "client/controls/ImagePaintControlUI.h"
#include "client/controls/PaintControlUI.h"

DuiLib::CControlUI* CreatePaintControl(LPCTSTR tag)
{
    if (!tag)
        return nullptr;
    if (DuiLib::EqualsNoCase(tag, L"PaintControl"))
        return new CPaintControlUI();
    if (DuiLib::EqualsNoCase(tag, L"ImagePaintControl"))
        return new CImagePaintControlUI();
    return nullptr;
}
