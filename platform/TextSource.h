// Interface texts by language id for the layers below the client (the skin
// builder): the client names where they come from, once per process.
#pragma once

#include <functional>
#include <string>

namespace platform {

using TextLookup = std::function<std::wstring(int id)>;

// Replaces the lookup; an empty one leaves every id without a text.
void SetTextLookup(TextLookup lookup);

// The text of the id; empty when no lookup is set or it has none.
std::wstring LookupText(int id);

// The interface language as a locale name ("zh_CN", "en", ...), for the
// toolkit's own texts; empty when no lookup is set.
using LocaleLookup = std::function<std::string()>;
void SetLocaleLookup(LocaleLookup lookup);
std::string LookupLocale();

} // namespace platform
