// UTF-8/wide conversions, formatting and font faces.
#include "client/core/TextHelpers.h"

#include "platform/Fonts.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <clocale>
#include <cwchar>
#include <cwctype>
#include <locale.h>
#include <sys/types.h>

using platform::AppendUtf8;

namespace {

// Decodes UTF-8; each maximal ill-formed part (a bad lead byte, or a lead
// byte with the continuation bytes that still fitted it) becomes one U+FFFD,
// so one bad byte costs one character and nothing around it.
void DecodeUtf8(const unsigned char* s, size_t n, std::wstring& out)
{
    constexpr wchar_t kReplacement = 0xFFFD;
    out.clear();
    // Each input byte yields at most one character, so n is enough.
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        uint32_t c = s[i];
        if (c < 0x80) {
            out.push_back(static_cast<wchar_t>(c));
            ++i;
            continue;
        }
        // Length and the range of the second byte, which rules out overlong
        // forms, surrogates and values above U+10FFFF.
        int extra = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        // C0 and C1 could only begin overlong forms, so they fall to the bad-lead branch below, as
        // do stray continuation bytes and F5..FF.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            c &= 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            c &= 0x0F;
            // After E0, a second byte of 80..9F would spell a value below U+0800; after ED, A0..BF
            // would spell a surrogate.
            if (s[i] == 0xE0)
                lo = 0xA0;
            else if (s[i] == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            c &= 0x07;
            // After F0, a second byte of 80..8F would spell a value below U+10000; after F4,
            // 90..BF would pass U+10FFFF.
            if (s[i] == 0xF0)
                lo = 0x90;
            else if (s[i] == 0xF4)
                hi = 0x8F;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        // k counts the bytes accepted so far, lead byte included; the narrowed range applies to
        // the second byte (k == 1) alone.
        size_t k = 1;
        for (; k <= static_cast<size_t>(extra) && i + k < n; ++k) {
            unsigned char cc = s[i + k];
            if (cc < (k == 1 ? lo : 0x80) || cc > (k == 1 ? hi : 0xBF))
                break;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            c = (c << 6) | (cc & 0x3F);
        }
        // The sequence broke off or the input ended. Only the accepted bytes are skipped, so E2 82
        // 41 gives one U+FFFD and then a normal "A".
        if (k <= static_cast<size_t>(extra)) {
            out.push_back(kReplacement);
            i += k;
            continue;
        }
        out.push_back(static_cast<wchar_t>(c));
        i += k;
    }
}

// One conversion of a format in the suite's rules, read up to its letter.
struct FormatSpec
{
    enum Length { kDefault, kChar, kShort, kLong, kLongLong, kMax, kSize, kPtrDiff, kLongDouble };

    std::string flags;   // of "-+ #0'"
    int width = -1;      // -1: none
    int precision = -1;  // -1: none
    Length length = kDefault;
    bool narrowText = false; // h on s/c, or S/C without l/w
    wchar_t conversion = 0;
};

// Formats argument by argument, so one argument that cannot be written (a
// narrow text that is not UTF-8) costs only its own bad bytes, never the line.
class WideFormatter
{
public:
    // Works on its own copy of the argument list, which the destructor must end; the caller still
    // ends the original.
    explicit WideFormatter(va_list args) { va_copy(m_args, args); }
    ~WideFormatter() { va_end(m_args); }
    WideFormatter(const WideFormatter&) = delete;
    WideFormatter& operator=(const WideFormatter&) = delete;

    std::wstring Run(const wchar_t* format)
    {
        std::wstring out;
        for (const wchar_t* p = format; *p;) {
            if (*p != L'%') {
                out.push_back(*p++);
                continue;
            }
            if (p[1] == L'%') {
                out.push_back(L'%');
                p += 2;
                continue;
            }
            // Remembered so that an unknown conversion can be copied back: in "50% yes" the blank
            // is read as a flag and "y" is no conversion, so "% y" is kept. A lone "%" at the end
            // survives the same way.
            const wchar_t* start = p;
            FormatSpec spec;
            p = ReadSpec(p + 1, spec);
            if (!Convert(spec, out))
                out.append(start, p); // not a conversion: kept as written
        }
        return out;
    }

private:
    // Reads flags, width, precision, length and letter in that order. A "*" takes its int from
    // m_args at once, so such arguments must come before the value they belong to, as in printf.
    const wchar_t* ReadSpec(const wchar_t* p, FormatSpec& spec)
    {
        // The test of *p is needed because wcschr also finds the terminating zero, and the loop
        // would run past the end of the format.
        while (*p && wcschr(L"-+ #0'", *p))
            spec.flags.push_back(static_cast<char>(*p++));
        if (*p == L'*') {
            spec.width = va_arg(m_args, int);
            // As in printf, a negative width asks for left alignment: -8 becomes the flag "-" with
            // width 8. INT_MIN has no positive counterpart in an int, so it becomes INT_MAX.
            if (spec.width < 0) {
                spec.flags.push_back('-');
                spec.width = spec.width == INT_MIN ? INT_MAX : -spec.width;
            }
            ++p;
        } else {
            p = ReadNumber(p, spec.width);
        }
        if (*p == L'.') {
            ++p;
            if (*p == L'*') {
                spec.precision = va_arg(m_args, int);
                if (spec.precision < 0)
                    spec.precision = -1;
                ++p;
            } else {
                // A dot without digits means precision 0, so "%.s" writes no text.
                spec.precision = 0;
                p = ReadNumber(p, spec.precision);
            }
        }
        bool textWide = false;
        // The longer prefixes are tested before the bare I, which would otherwise match first and
        // leave the 6 or 3 to be read as the letter. I32 keeps the default length, since int has
        // 32 bits.
        if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
            spec.length = FormatSpec::kLongLong;
            p += 3;
        } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
            p += 3;
        } else if (p[0] == L'I') {
            spec.length = FormatSpec::kSize;
            ++p;
        } else if (p[0] == L'h' && p[1] == L'h') {
            spec.length = FormatSpec::kChar;
            p += 2;
        } else if (p[0] == L'h') {
            spec.length = FormatSpec::kShort;
            spec.narrowText = true;
            ++p;
        } else if ((p[0] == L'l' && p[1] == L'l') || p[0] == L'q') {
            spec.length = FormatSpec::kLongLong;
            p += p[0] == L'q' ? 1 : 2;
        } else if (p[0] == L'l' || p[0] == L'w') {
            spec.length = FormatSpec::kLong;
            textWide = true;
            ++p;
        } else if (p[0] == L'L') {
            spec.length = FormatSpec::kLongDouble;
            ++p;
        } else if (p[0] == L'j') {
            spec.length = FormatSpec::kMax;
            ++p;
        } else if (p[0] == L'z') {
            spec.length = FormatSpec::kSize;
            ++p;
        } else if (p[0] == L't') {
            spec.length = FormatSpec::kPtrDiff;
            ++p;
        }
        // At the end of the format p stays on the terminator and the conversion stays 0, so
        // Convert refuses it and the loop in Run ends.
        if (*p) {
            spec.conversion = *p++;
            // Plain s and c are wide here and S and C narrow; l or w makes the capital forms wide
            // too, so "%S" takes a char text and "%lS" a wchar_t text.
            if ((spec.conversion == L'S' || spec.conversion == L'C') && !textWide)
                spec.narrowText = true;
        }
        return p;
    }

    static const wchar_t* ReadNumber(const wchar_t* p, int& value)
    {
        // Without a digit the value is left alone, so an absent width stays -1.
        if (*p < L'0' || *p > L'9')
            return p;
        long long v = 0;
        // Clamping at each digit keeps v at INT_MAX or less, so the next multiplication cannot
        // overflow a long long.
        for (; *p >= L'0' && *p <= L'9'; ++p)
            v = std::min<long long>(v * 10 + (*p - L'0'), INT_MAX);
        value = static_cast<int>(v);
        return p;
    }

    // False when the letter is not a conversion; nothing was taken then.
    bool Convert(const FormatSpec& spec, std::wstring& out)
    {
        // Each va_arg type must match what the caller passed, and each accepted letter must take
        // exactly one argument; otherwise the arguments after it are misread.
        switch (spec.conversion) {
        case L's':
        case L'S': {
            std::wstring text;
            if (spec.narrowText) {
                const char* arg = va_arg(m_args, const char*);
                text = arg ? Utf8ToWideString(arg) : L"(null)";
            } else {
                const wchar_t* arg = va_arg(m_args, const wchar_t*);
                // A wstring cannot be built from a null pointer, so null is written as "(null)",
                // as in the narrow branch.
                text = arg ? arg : L"(null)";
            }
            // The cut comes after decoding, so precision counts characters and cannot split a
            // UTF-8 sequence. The argument is read to its terminator first, so it needs one even
            // when a precision is given.
            if (spec.precision >= 0 && text.size() > static_cast<size_t>(spec.precision))
                text.resize(static_cast<size_t>(spec.precision));
            Pad(spec, text, out);
            return true;
        }
        case L'c':
        case L'C': {
            wchar_t c;
            if (spec.narrowText) {
                // A char arrives as an int, possibly negative; the mask turns -23 back into 0xE9.
                // One byte from 0x80 up is not a whole UTF-8 character, so it is written as
                // U+FFFD.
                int byte = va_arg(m_args, int) & 0xFF;
                c = byte < 0x80 ? static_cast<wchar_t>(byte) : static_cast<wchar_t>(0xFFFD);
            } else {
                c = static_cast<wchar_t>(va_arg(m_args, wint_t));
            }
            Pad(spec, std::wstring(1, c), out);
            return true;
        }
        case L'd':
        case L'i':
            switch (spec.length) {
            case FormatSpec::kLong: return Number(spec, "l", va_arg(m_args, long), out);
            case FormatSpec::kLongLong: return Number(spec, "ll", va_arg(m_args, long long), out);
            case FormatSpec::kMax: return Number(spec, "j", va_arg(m_args, intmax_t), out);
            case FormatSpec::kSize: return Number(spec, "z", va_arg(m_args, ssize_t), out);
            case FormatSpec::kPtrDiff: return Number(spec, "t", va_arg(m_args, ptrdiff_t), out);
            // Variadic calls promote char and short to int, so they are fetched as int; the "hh"
            // or "h" passed along makes snprintf narrow them again, and 300 under "%hhd" prints
            // 44.
            case FormatSpec::kChar: return Number(spec, "hh", va_arg(m_args, int), out);
            case FormatSpec::kShort: return Number(spec, "h", va_arg(m_args, int), out);
            default: return Number(spec, "", va_arg(m_args, int), out);
            }
        case L'u':
        case L'o':
        case L'x':
        case L'X':
            switch (spec.length) {
            case FormatSpec::kLong: return Number(spec, "l", va_arg(m_args, unsigned long), out);
            case FormatSpec::kLongLong: return Number(spec, "ll", va_arg(m_args, unsigned long long), out);
            case FormatSpec::kMax: return Number(spec, "j", va_arg(m_args, uintmax_t), out);
            case FormatSpec::kSize: return Number(spec, "z", va_arg(m_args, size_t), out);
            case FormatSpec::kPtrDiff: return Number(spec, "t", va_arg(m_args, ptrdiff_t), out);
            case FormatSpec::kChar: return Number(spec, "hh", va_arg(m_args, unsigned), out);
            case FormatSpec::kShort: return Number(spec, "h", va_arg(m_args, unsigned), out);
            default: return Number(spec, "", va_arg(m_args, unsigned), out);
            }
        case L'e':
        case L'E':
        case L'f':
        case L'F':
        case L'g':
        case L'G':
        case L'a':
        case L'A':
            // A float is promoted to double in a variadic call, so only L needs a type of its own.
            if (spec.length == FormatSpec::kLongDouble)
                return Number(spec, "L", va_arg(m_args, long double), out);
            return Number(spec, "", va_arg(m_args, double), out);
        case L'p': return Number(spec, "", va_arg(m_args, void*), out);
        // The argument is still consumed, so those after it stay in step.
        case L'n':
            (void)va_arg(m_args, void*); // writes through the argument nowhere
            return true;
        default: return false;
        }
    }

    static void Pad(const FormatSpec& spec, const std::wstring& text, std::wstring& out)
    {
        // The width counts wide characters and is a minimum: longer text is not cut. The fill is
        // blanks even when the "0" flag is given.
        size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
        size_t fill = width > text.size() ? width - text.size() : 0;
        bool left = spec.flags.find('-') != std::string::npos;
        if (!left)
            out.append(fill, L' ');
        out += text;
        if (left)
            out.append(fill, L' ');
    }

    // Numbers are plain ASCII: the C library writes them narrow.
    template <typename T>
    static bool Number(const FormatSpec& spec, const char* length, T value, std::wstring& out)
    {
        // Rebuilds a narrow format from the parsed parts, which turns the I64 form into one the C
        // library knows: "%08I64X" becomes "%08llX". The length text must match the type T, so
        // Convert passes the two together.
        std::string fmt = "%" + spec.flags;
        if (spec.width >= 0)
            fmt += std::to_string(spec.width);
        if (spec.precision >= 0)
            fmt += "." + std::to_string(spec.precision);
        fmt += length;
        fmt.push_back(static_cast<char>(spec.conversion));
        // The first call only measures. Zero or less means an empty result, such as 0 under
        // "%.0d", or an error, and adds nothing to the line.
        int n = snprintf(nullptr, 0, fmt.c_str(), value);
        if (n <= 0)
            return true;
        // One more than n, because snprintf also writes a terminator; the append below leaves it
        // out.
        std::string text(static_cast<size_t>(n) + 1, '\0');
        snprintf(text.data(), text.size(), fmt.c_str(), value);
        out.append(text.begin(), text.begin() + n);
        return true;
    }

    va_list m_args;
};

// Made once, on first use, and kept for the whole run. Only the character type is named; newlocale
// takes the other categories from the C locale, so the decimal point is a dot. Where "C.UTF-8"
// does not exist, plain "C" is used.
locale_t Utf8Locale()
{
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    }();
    return loc;
}

} // namespace

void WideToUtf8(const wchar_t* text, std::string& out)
{
    out.clear();
    if (!text)
        return;
    for (const wchar_t* p = text; *p; ++p)
        AppendUtf8(out, static_cast<uint32_t>(*p));
}

std::string WideToUtf8String(const wchar_t* text)
{
    std::string out;
    WideToUtf8(text, out);
    return out;
}

std::string WideToUtf8String(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        // Stops at an embedded zero, so this overload gives the same text as the pointer one.
        if (c == L'\0')
            break;
        AppendUtf8(out, static_cast<uint32_t>(c));
    }
    return out;
}

std::wstring Utf8ToWideString(const char* text)
{
    if (!text)
        return {};
    return Utf8ToWideString(std::string(text));
}

std::wstring Utf8ToWideString(const std::string& text)
{
    std::wstring out;
    // Text after an embedded zero is dropped, matching the conversions the other way.
    size_t n = text.find('\0');
    if (n == std::string::npos)
        n = text.size();
    DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), n, out);
    return out;
}

void Utf8ToWide(const std::string& text, WideBufferHolder& holder)
{
    // Frees what the holder had, so a holder can be reused; its buffer must therefore be null or
    // come from new[].
    FreeWideBuffer(holder);
    std::wstring wide = Utf8ToWideString(text);
    holder.buffer = new wchar_t[wide.size() + 1];
    wmemcpy(holder.buffer, wide.c_str(), wide.size() + 1);
}

void FreeWideBuffer(WideBufferHolder& holder)
{
    delete[] holder.buffer;
    // Cleared so that a second call deletes null, which does nothing.
    holder.buffer = nullptr;
}

std::wstring FormatWideV(const wchar_t* format, va_list args)
{
    if (!format)
        return {};
    // uselocale changes the calling thread alone, and the previous locale must be put back before
    // returning.
    locale_t previous = uselocale(Utf8Locale()); // numbers in the C form
    std::wstring out = WideFormatter(args).Run(format);
    uselocale(previous);
    return out;
}

std::wstring FormatWide(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring out = FormatWideV(format, args);
    va_end(args);
    return out;
}

// Skips leading white space, takes one optional sign and reads digits up to the first other
// character: " -12px" gives -12, and text without digits gives 0.
int WToI(const std::wstring& text)
{
    size_t i = 0;
    while (i < text.size() && std::iswspace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        // Held at INT_MAX + 1, the magnitude of INT_MIN, so a long run of digits cannot overflow
        // while "-2147483648" still comes out exactly; without the sign the checks below bring it
        // down to INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// Appends to faces without clearing it, so names already there take part in the duplicate test.
// New names keep the order in which the platform lists them.
void EnumFontFaceNames(std::vector<std::wstring>& faces)
{
    for (const std::string& family : platform::EnumerateFontFamilies()) {
        std::wstring name = Utf8ToWideString(family);
        if (name.empty())
            continue;
        bool known = false;
        for (const std::wstring& face : faces) {
            // The comparison ignores case, and the spelling met first is the one kept.
            if (wcscasecmp(face.c_str(), name.c_str()) == 0) {
                known = true;
                break;
            }
        }
        if (!known)
            faces.push_back(std::move(name));
    }
}
