#pragma once
// Walking a libplist dictionary. libplist hands out an iterator and a copy of each key that the caller
// must free; this walks a dictionary so that nothing is left behind on any way out: the end, a stop,
// or an exception from the visit.
//
// Threads: as libplist; a node is read by one thread at a time. No state.

#include <plist/plist.h>

#include <functional>
#include <string_view>

namespace lv {

// Calls visit(key, value) for each item of dict, in the list's order, until visit returns false.
// Returns true when every item was visited. A key libplist gives none for reads as "".
bool forEachDictItem(plist_t dict, const std::function<bool(std::string_view key, plist_t value)>& visit);

}  // namespace lv
