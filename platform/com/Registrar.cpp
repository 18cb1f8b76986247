// The registrar's walk over a script tree.
#include "platform/com/Registrar.h"

#include <cstdio>

namespace platform::com {
namespace {

// Fills in the %NAME% marks of `text`. With A = "x", "50%% of %A%" gives "50% of x": the marks at
// 2 and 3 are adjacent and yield one percent sign, those at 8 and 10 enclose the name "A". On
// false, `out` holds only the part done so far.
bool Replace(const std::string& text, const RegistryReplacements& table, std::string* out)
{
    out->clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = text.find('%', pos);
        if (start == std::string::npos) {
            out->append(text, pos, std::string::npos);
            break;
        }
        out->append(text, pos, start - pos);
        size_t end = text.find('%', start + 1);
        // An opening percent sign without a partner fails the whole text, so a literal one must be
        // doubled in the script.
        if (end == std::string::npos)
            return false;
        if (end == start + 1) {
            out->push_back('%'); // "%%" stands for one percent sign
        } else {
            auto it = table.find(text.substr(start + 1, end - start - 1));
            if (it == table.end()) {
                fprintf(stderr, "registrar: no replacement for %s\n", text.substr(start, end - start + 1).c_str());
                return false;
            }
            out->append(it->second);
        }
        // Continues behind the closing mark, so inserted text is not searched again and may itself
        // contain percent signs.
        pos = end + 1;
    }
    return true;
}

std::string Join(const std::string& parent, const std::string& name)
{
    return parent.empty() ? name : parent + "\\" + name;
}

// Writes a key before its children, depth first. A failure stops the walk but takes nothing back:
// what was written before it stays in the store.
HRESULT Register(CRegistryStore& store, const std::string& parent, const RegistryScriptKey& key,
                 const RegistryReplacements& table)
{
    std::string name;
    if (!Replace(key.name, table, &name))
        return E_INVALIDARG;
    std::string path = Join(parent, name);
    // Must come before CreateKey, or values and subkeys from an earlier registration would
    // survive. An absent tree is no error.
    if (key.flags & RegistryScriptKey::kForceRemove)
        store.DeleteTree(path);
    store.CreateKey(path);
    std::string text;
    if (key.hasDefault) {
        if (!Replace(key.defaultValue, table, &text))
            return E_INVALIDARG;
        store.SetValue(path, "", text);
    }
    for (const auto& [valueName, value] : key.values) {
        if (!Replace(value, table, &text))
            return E_INVALIDARG;
        store.SetValue(path, valueName, text);
    }
    for (const RegistryScriptKey& child : key.children) {
        HRESULT hr = Register(store, path, child, table);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT Unregister(CRegistryStore& store, const std::string& parent, const RegistryScriptKey& key,
                   const RegistryReplacements& table)
{
    std::string name;
    if (!Replace(key.name, table, &name))
        return E_INVALIDARG;
    std::string path = Join(parent, name);
    // Removing a key takes its whole subtree, so flags of its children matter only below a
    // kNoRemove key. Such a key also keeps its values.
    if (!(key.flags & RegistryScriptKey::kNoRemove)) {
        store.DeleteTree(path);
        return S_OK;
    }
    for (const RegistryScriptKey& child : key.children) {
        HRESULT hr = Unregister(store, path, child, table);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

} // namespace

// Changes only the store in memory; the caller decides on the result whether to call Save.
HRESULT ApplyRegistryScript(CRegistryStore& store, const std::string& root,
                            const std::vector<RegistryScriptKey>& script, bool registering,
                            const RegistryReplacements& replacements)
{
    for (const RegistryScriptKey& key : script) {
        HRESULT hr = registering ? Register(store, root, key, replacements)
                                 : Unregister(store, root, key, replacements);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

} // namespace platform::com
