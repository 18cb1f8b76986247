// The registrar: applies a registration script (a tree of keys with values)
// to a registry hive below a root key, or takes it away again. Texts may name
// replacements as %NAME%, filled in from a table.
#pragma once

#include "platform/com/ComBase.h"
#include "platform/com/RegistryStore.h"

#include <map>
#include <string>
#include <vector>

namespace platform::com {

struct RegistryScriptKey
{
    enum Flags : unsigned {
        kNone = 0,
        kNoRemove = 1,    // never removed on unregistration (its children are)
        kForceRemove = 2, // removed whole before it is written again
    };

    std::string name;
    unsigned flags = kNone;
    // The default value; none when `hasDefault` is false.
    bool hasDefault = false;
    std::string defaultValue;
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<RegistryScriptKey> children;
};

using RegistryReplacements = std::map<std::string, std::string>;

// Registration writes every key and value of `script` below `root` (a key
// path in the hive, "" for the hive's top). Unregistration removes every key
// of the script that is not kNoRemove, with what lies below it. S_OK, or
// E_INVALIDARG when a text names a replacement the table lacks.
HRESULT ApplyRegistryScript(CRegistryStore& store, const std::string& root,
                            const std::vector<RegistryScriptKey>& script, bool registering,
                            const RegistryReplacements& replacements);

} // namespace platform::com
