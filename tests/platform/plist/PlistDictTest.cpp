// The dictionary walker over real libplist nodes: every item in the list's order, a stop, and an
// exception from the visit.
#include "platform/plist/PlistDict.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace lv {
namespace {

using Plist = std::unique_ptr<void, decltype(&plist_free)>;

Plist dictOf(const std::vector<std::string>& keys) {
    Plist dict(plist_new_dict(), &plist_free);
    for (std::size_t i = 0; i < keys.size(); ++i)
        plist_dict_set_item(dict.get(), keys[i].c_str(), plist_new_uint(i));
    return dict;
}

std::uint64_t uintOf(plist_t node) {
    std::uint64_t v = 0;
    plist_get_uint_val(node, &v);
    return v;
}

TEST(PlistDict, VisitsEveryItemInOrderUntilTheVisitStops) {
    const Plist dict = dictOf({"zeta", "alpha", "", "mid"});
    struct Case {
        std::size_t stopAfter;  // the visit says stop at this item (0: never)
        bool whole;
    };
    for (const Case c : {Case{0, true}, Case{1, false}, Case{3, false}}) {
        std::vector<std::pair<std::string, std::uint64_t>> seen;
        const bool whole = forEachDictItem(dict.get(), [&](std::string_view key, plist_t value) {
            seen.emplace_back(std::string(key), uintOf(value));
            return seen.size() != c.stopAfter;
        });
        EXPECT_EQ(whole, c.whole) << c.stopAfter;
        const std::vector<std::pair<std::string, std::uint64_t>> all{
            {"zeta", 0}, {"alpha", 1}, {"", 2}, {"mid", 3}};
        EXPECT_EQ(seen, std::vector(all.begin(),
                                    all.begin() + static_cast<long>(c.stopAfter ? c.stopAfter : all.size())))
            << c.stopAfter;
    }
}

TEST(PlistDict, AnEmptyDictionaryIsWalkedWhole) {
    const Plist dict = dictOf({});
    int visits = 0;
    EXPECT_TRUE(forEachDictItem(dict.get(), [&](std::string_view, plist_t) { return ++visits, true; }));
    EXPECT_EQ(visits, 0);
}

// A visit that gives up by throwing (a reader's error) ends the walk with its exception, and the
// dictionary is left whole.
TEST(PlistDict, AnExceptionFromTheVisitPassesThrough) {
    const Plist dict = dictOf({"a", "b"});
    EXPECT_THROW(forEachDictItem(dict.get(),
                                 [](std::string_view, plist_t) -> bool { throw std::runtime_error("deep"); }),
                 std::runtime_error);
    EXPECT_EQ(plist_dict_get_size(dict.get()), 2u);
}

}  // namespace
}  // namespace lv
