// The process-wide lookup of interface texts.
#include "platform/TextSource.h"

#include <mutex>

namespace platform {
namespace {

// Holds two process-wide callbacks, one for texts by id and one for the locale name, behind a
// single mutex. The lookups copy the callback under the lock and call it after releasing the lock,
// so a callback may itself use these functions without deadlock. A callback replaced meanwhile can
// still be running.
std::mutex g_lookupLock;
TextLookup g_lookup;
LocaleLookup g_localeLookup;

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

void SetLocaleLookup(LocaleLookup lookup)
{
    std::lock_guard guard(g_lookupLock);
    g_localeLookup = std::move(lookup);
}

std::string LookupLocale()
{
    LocaleLookup lookup;
    {
        std::lock_guard guard(g_lookupLock);
        lookup = g_localeLookup;
    }
    return lookup ? lookup() : std::string();
}

} // namespace platform
