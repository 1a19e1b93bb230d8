/*
 * Checks lv::forEachMidiMessage by handing it one byte buffer per case, copying each span it
 * passes to the callback into its own vector, and comparing that list with the whole messages the
 * case expects. The cases cover one plain message, one-byte data, running status, a real-time byte
 * inside a message, system exclusive, messages cut short at the end or by a new status, stray data
 * bytes and empty input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/interapp/MidiMessages.h"

namespace {

// caseName turns name into the test's suffix, so it must be a name gtest accepts: letters, digits
// and underscores.
struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::vector<std::vector<std::uint8_t>> messages;
};

class MidiSplit : public ::testing::TestWithParam<Case> {};

TEST_P(MidiSplit, GivesWholeMessagesOneByOne) {
    std::vector<std::vector<std::uint8_t>> got;
    lv::forEachMidiMessage(GetParam().bytes,
                           [&](std::span<const std::uint8_t> m) { got.emplace_back(m.begin(), m.end()); });
    EXPECT_EQ(got, GetParam().messages);
}

std::string caseName(const ::testing::TestParamInfo<Case>& p) {
    return p.param.name;
}

// In RealTimeInsideAMessage the 0xf8 comes out first because it is whole at once, while the note
// around it still waits for its last data byte.
INSTANTIATE_TEST_SUITE_P(
    Packets, MidiSplit,
    ::testing::Values(
        Case{"NoteOn", {0x90, 60, 100}, {{0x90, 60, 100}}},
        Case{"ChannelPressureTakesOneByte", {0xd3, 90, 0x80, 60, 0}, {{0xd3, 90}, {0x80, 60, 0}}},
        Case{"RunningStatus", {0xb0, 7, 100, 8, 64, 10, 1}, {{0xb0, 7, 100}, {0xb0, 8, 64}, {0xb0, 10, 1}}},
        Case{"RealTimeInsideAMessage", {0x90, 60, 0xf8, 100}, {{0xf8}, {0x90, 60, 100}}},
        Case{"SystemExclusive", {0xf0, 0x7d, 1, 2, 0xf7, 0xc0, 5}, {{0xf0, 0x7d, 1, 2, 0xf7}, {0xc0, 5}}},
        Case{"UnfinishedSystemExclusiveIsLeftOut", {0xf0, 0x7d, 1, 0x90, 60, 1}, {{0x90, 60, 1}}},
        Case{"CutShortByTheEnd", {0x90, 60, 100, 0x80, 60}, {{0x90, 60, 100}}},
        Case{"CutShortByAStatus", {0x90, 60, 0x80, 61, 0}, {{0x80, 61, 0}}},
        Case{"DataWithoutStatus", {60, 100, 0xe0, 0, 64}, {{0xe0, 0, 64}}},
        Case{
            "SystemCommonEndsRunningStatus", {0x90, 60, 100, 0xf3, 2, 61, 100}, {{0x90, 60, 100}, {0xf3, 2}}},
        Case{"Empty", {}, {}}),
    caseName);

}  // namespace
