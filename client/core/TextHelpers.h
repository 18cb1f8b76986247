// Text helpers shared by the programs: UTF-8 <-> wide conversions, printf-style
// formatting with the format rules the suite's texts are written in, and the
// list of installed font faces.
#pragma once

#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

// The UTF-8 bytes of the whole text, without a terminator byte. A lone
// surrogate value is written as U+FFFD.
void WideToUtf8(const wchar_t* text, std::string& out);
std::string WideToUtf8String(const wchar_t* text);
std::string WideToUtf8String(const std::wstring& text);

// The text up to its first NUL byte. Each ill-formed sequence (overlong
// forms, surrogates, values above U+10FFFF, stray or missing continuation
// bytes) becomes one U+FFFD; everything else is kept.
std::wstring Utf8ToWideString(const char* text);
std::wstring Utf8ToWideString(const std::string& text);

// An owned, terminated wide buffer for callers that need one.
struct WideBufferHolder
{
    wchar_t* buffer = nullptr;
};
void Utf8ToWide(const std::string& text, WideBufferHolder& holder);
void FreeWideBuffer(WideBufferHolder& holder);

// Formats with the suite's format rules: in a wide format %s and %c take wide
// arguments, %S and %C (and %hs, %hc) narrow ones, %I64d/%I64u/%I64x take
// 64-bit integers. Narrow texts are read as UTF-8, a bad sequence in one
// becoming U+FFFD; numbers are written in the C locale's form; %n writes
// nothing; an unknown conversion is copied as it stands.
std::wstring FormatWide(const wchar_t* format, ...);
std::wstring FormatWideV(const wchar_t* format, va_list args);

// _wtoi: optional blanks and sign, then decimal digits up to the first other
// character; 0 when there are none; clamped to the int range.
int WToI(const std::wstring& text);

// Appends the face name of every installed font family not yet in the list
// (compared without regard to case).
void EnumFontFaceNames(std::vector<std::wstring>& faces);
