// The chat body tokenizer and the trim's mark search over any text: every
// run comes from the text, images stay within the cap, and a cut always lies
// within the range it was looked for in.
#include "client/core/TextHelpers.h"
#include "client/windows/ChatRender.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::wstring text = Utf8ToWideString(std::string(reinterpret_cast<const char*>(data), size));
    auto lookup = [](const std::wstring& key) {
        return key == L"\\smile" || key == L"\\a" ? std::wstring(L"/e") + key.substr(1) + L".gif" : std::wstring();
    };
    size_t length = 0;
    int images = 0;
    for (const ChatBodySegment& segment : SplitChatBody(text, lookup)) {
        length += segment.text.size();
        images += segment.imagePath.empty() ? 0 : 1;
    }
    if (length > text.size() || images > kMaxImagesPerMessage)
        abort();
    for (uint8_t sex : {0, 1, 2})
        for (ChatTrimRule rule : {ChatTrimRule::kMainWindow, ChatTrimRule::kFloating}) {
            const long end = FindTrimEnd(text, sex, rule);
            if (end == 0 || end < -1 || end > static_cast<long>(text.size()))
                abort();
        }
    return 0;
}
