#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "LVClasses/core/LVController.h"

namespace lv {
namespace {

// Damaged archives, as a download cut short or a hostile library record would bring them: each
// reader either decodes or says why, never crashes. A short, deterministic stand-in for
// scripts/fuzz that runs with every build (the fuzzer's finding is kept in the archive tests).
TEST(DamagedArchives, EveryReaderDecodesOrReportsAnError) {
    const char* root = std::getenv("LV_SOURCE_DIR");
    std::mt19937 rng(12345);
    for (const char* name : {"layout-two-pads.bplist", "custom-file.bplist", "slot-list.bplist",
                             "layout-two-pads-unrated.xml"}) {
        std::ifstream in(std::string(root ? root : ".") + "/tests/fixtures/archive/" + name,
                         std::ios::binary);
        ASSERT_TRUE(in) << name;
        const Bytes good{std::istreambuf_iterator<char>(in), {}};
        for (int round = 0; round < 3000; ++round) {
            Bytes b = good;
            const int edits = 1 + static_cast<int>(rng() % 4);
            for (int e = 0; e < edits; ++e) {
                std::size_t at = rng() % b.size();
                switch (rng() % 4) {
                    case 0:
                        b[at] = static_cast<std::uint8_t>(rng());
                        break;
                    case 1:
                        b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                        break;
                    case 2:
                        b.resize(std::max<std::size_t>(1, at));
                        break;
                    default:
                        b[at] = (rng() % 2) ? 0xFF : 0x00;
                        break;
                }
            }
            for (auto decode : {+[](const Bytes& x) { LVPadlayout::unarchive(x); },
                                +[](const Bytes& x) { LVController::decodeCustomFile(x); },
                                +[](const Bytes& x) { LVController::decodeSlotList(x); }}) {
                try {
                    decode(b);
                } catch (const ArchiveError&) {
                }
            }
        }
    }
}

}  // namespace
}  // namespace lv
