// Font family listing on fontconfig.
#include "platform/Fonts.h"

#include <fontconfig/fontconfig.h>

namespace platform {

// Asks fontconfig for the family property of the installed fonts and copies the names into a
// vector, using a configuration loaded for this call and released at its end.
std::vector<std::string> EnumerateFontFamilies()
{
    std::vector<std::string> families;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return families;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = (pattern && objects) ? FcFontList(config, pattern, objects) : nullptr;
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            // Points into the pattern's own memory, so the name is copied before the set is
            // destroyed.
            FcChar8* family = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
                families.emplace_back(reinterpret_cast<const char*>(family));
        }
        FcFontSetDestroy(set);
    }
    if (objects)
        FcObjectSetDestroy(objects);
    if (pattern)
        FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return families;
}

} // namespace platform
