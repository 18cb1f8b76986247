// The process-wide lookup of interface texts.
#include "platform/TextSource.h"

#include <mutex>

namespace platform {
namespace {

std::mutex g_lookupLock;
TextLookup g_lookup;

} // namespace

void SetTextLookup(TextLookup lookup)
{
    std::lock_guard guard(g_lookupLock);
    g_lookup = std::move(lookup);
}

std::wstring LookupText(int id)
{
    TextLookup lookup;
    {
        std::lock_guard guard(g_lookupLock);
        lookup = g_lookup;
    }
    return lookup ? lookup(id) : std::wstring();
}

} // namespace platform
