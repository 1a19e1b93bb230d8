/*
 * Walks a libplist dictionary item by item, holding the iterator and each returned key in
 * unique_ptrs that call std::free, so the end, a stop or a throwing visit releases both.
 */
#include "platform/plist/PlistDict.h"

#include <cstdlib>
#include <memory>

namespace lv {

bool forEachDictItem(plist_t dict, const std::function<bool(std::string_view key, plist_t value)>& visit) {
    plist_dict_iter raw = nullptr;
    plist_dict_new_iter(dict, &raw);
    const std::unique_ptr<void, decltype(&std::free)> iter(raw, &std::free);
    for (;;) {
        char* rawKey = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, raw, &rawKey, &value);
        const std::unique_ptr<char, decltype(&std::free)> key(rawKey, &std::free);
        // A null value marks the end of the items; the key guard above still frees whatever key
        // came with it.
        if (!value) return true;
        if (!visit(key ? std::string_view(key.get()) : std::string_view(), value)) return false;
    }
}

}  // namespace lv
