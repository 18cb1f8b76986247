// Font of chat text (the FontInfo table's columns).
#pragma once

#include <cstdint>
#include <string>

struct ChatFontRecord
{
    uint8_t m_bold = 0;
    uint8_t m_underline = 0;
    uint8_t m_italic = 0;
    int32_t m_size = 12;
    uint32_t m_colour = 0xFF000000; // COLORREF order: red in the low byte
    std::wstring m_face = L"Terminal";
};
