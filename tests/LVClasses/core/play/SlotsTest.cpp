/*
 * Tests the pad-layout slots of the play controller: transposing the slot in play, briefly
 * revealing hidden note names, switching slots, putting layouts into slots, restoring inter-app
 * state, and downloaded versus chosen layouts. The fixture builds five one-pad slots sharing a
 * single voice, puts slot 1 in play and clears the recorded view messages, so each test sees only
 * its own. Many checks read the store keys "LoadedPadlayouts" and "currentPadlayout" as well as
 * the in-memory slots, because these operations are expected to persist what they change.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/LVClasses/core/play/CoreDoubles.h"

using namespace std::chrono_literals;
using namespace lv;
using namespace lv::test;

namespace {

// Five slots named slot0 to slot4 over one voice (1001). Slot i holds one pad P<i> at note 60 + i,
// centred at 500, 400 with radius 100, so slot 1's pad is P1 at note 61.
class SlotsTest : public CoreFixture {
protected:
    SlotsTest() {
        engine.bindVoice(1001);
        shell.voices = {1001};
        controller->setNumberOfVoices(1);
        play().fillUpVoices();
        for (int i = 0; i < 5; ++i)
            slots.push_back(makeLayout("slot" + std::to_string(i),
                                       {makePad("P" + std::to_string(i), 500, 400, 100, 60 + i, &views)}));
        play().setPadlayouts(slots);
        // Slot 1 is the one that transpose and the touch tests act on.
        play().setCurrentPadlayout(1);
        // Drops the view messages from building the pads, so each test's expectations start empty.
        views.take();
    }
    // The slot list as the store holds it.
    PadlayoutList storedSlots() {
        const DefaultsData* data = defaults->dataForKey("LoadedPadlayouts");
        // An empty list means nothing was stored, so a size check separates "not saved" from saved
        // content.
        if (!data) return {};
        return LVController::decodeSlotList(*data);
    }
    PadlayoutList slots;
};

TEST_F(SlotsTest, TranspositionStaysWithinNotes12To108OrIsRefusedWhole) {
    struct Case {
        const char* name;
        std::vector<float> notes;  // 0: a pad given by frequency only
        int step;
        bool accepted;
    } cases[] = {
        {"lowest at 12, down", {12, 60}, -1, false}, {"lowest at 12, up", {12, 60}, 1, true},
        {"highest at 108, up", {60, 108}, 1, false}, {"to exactly 108", {60, 107}, 1, true},
        {"frequency-only pad, +11", {0}, 11, false}, {"frequency-only pad, +12", {0}, 12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PadList pads;
        for (float n : c.notes) pads.push_back(makePad(n == 0 ? "" : "p", 100, 100, 10, n, &views));
        // A pad with an empty name and a frequency of 400 stands for a pad given by frequency
        // only.
        if (c.notes[0] == 0) pads[0]->setFrequency(400);
        auto layout = makeLayout("t", pads);
        // Starting at 3 makes the expected value 3 + step when accepted (for example 3 + 1 = 4)
        // and 3 when refused.
        layout->setTransposition(3);
        play().setPadlayouts({slots[0], layout});
        // Clearing the store first lets the check below tell whether this transpose saved
        // anything.
        defaults->removeObject("LoadedPadlayouts");
        views.take();

        play().transpose(c.step);
        EXPECT_EQ(layout->transposition(), c.accepted ? 3 + c.step : 3);
        for (std::size_t i = 0; i < pads.size(); ++i)
            EXPECT_EQ(pads[i]->midi(), c.accepted ? c.notes[i] + static_cast<float>(c.step) : c.notes[i]);
        EXPECT_EQ(defaults->dataForKey("LoadedPadlayouts") != nullptr, c.accepted);
        // An accepted step sets each pad's label again, giving one view message per pad. A refused
        // step sends none.
        EXPECT_EQ(views.take().size(), c.accepted ? pads.size() : 0u);  // each pad's label is set again
    }
}

TEST_F(SlotsTest, TransposingUpAndDownAgainRestoresEveryNoteAndFrequency) {
    auto pad = slots[1]->pads()->at(0);
    // A finetune of 0.3 puts the frequency off the note's exact pitch, so the round trip also has
    // to restore the finetuned frequency.
    pad->setFinetune(0.3f);
    const float note = pad->midi(), hz = pad->frequency();
    play().transpose(1);
    EXPECT_EQ(views.take(), (std::vector<std::string>{"label P1 P1"}));
    EXPECT_NE(pad->frequency(), hz);
    play().transpose(-1);
    EXPECT_EQ(pad->midi(), note);
    EXPECT_EQ(pad->frequency(), hz);
    EXPECT_EQ(slots[1]->transposition(), 0);
    // All five slots are stored, not only the transposed one.
    ASSERT_EQ(storedSlots().size(), 5u);
    EXPECT_EQ(storedSlots()[1]->pads()->at(0)->midi(), note);
}

TEST_F(SlotsTest, HiddenNoteNamesAppearForTwoSecondsAfterATransposition) {
    play().showPadlayout(slots[1], 0);
    views.take();

    // Names are shown by the setting here, so nothing needs to be scheduled to hide them again.
    play().transpose(1);  // names shown by the setting: nothing to schedule
    EXPECT_EQ(loop.scheduledCount(), 0u);
    views.take();

    controller->setHideNotenames(true);
    EXPECT_EQ(views.take(), (std::vector<std::string>{"names hidden 1"}));
    play().transpose(1);
    EXPECT_EQ(views.take(), (std::vector<std::string>{"label P1 P1", "names hidden 0"}));
    // After 1.9 s the names are still revealed. They hide again only once the full 2 s have
    // passed.
    loop.advance(1.9s);
    EXPECT_TRUE(views.take().empty());
    loop.advance(0.1s);
    EXPECT_EQ(views.take(), (std::vector<std::string>{"names hidden 1"}));
}

TEST_F(SlotsTest, SwitchingSlotsSilencesHeldVoicesShowsAndStoresTheSlot) {
    PadList pads = *slots[1]->pads();
    // Touch key 7 on P1 takes the fixture's only voice.
    play().dispatchTouch(7, 1, {500, 400}, {500, 400}, 1, 0.5f, 0, pads);
    engine.take();
    play().changePadlayout(3, 0);
    auto got = engine.take();
    ASSERT_EQ(got.size(), 1u);
    // The switch sends the held voice the silent list but leaves the touch holding its voice.
    EXPECT_FLOAT_EQ(got[0].values.at(0), 4.285038f);  // the silent list
    EXPECT_NE(play().voiceForTouch(7), nullptr);      // the touch keeps its voice
    EXPECT_EQ(play().currentPadlayout(), 3);
    EXPECT_EQ(defaults->integerForKey("currentPadlayout"), 3);
    EXPECT_EQ(screen.shown, slots[3]->view());

    // The slots are 0 to 4, so -1, 5 and 99 change neither the slot in play nor the stored index.
    for (std::int64_t bad : {-1, 5, 99}) play().changePadlayout(bad, 0);  // not slots: ignored
    EXPECT_EQ(play().currentPadlayout(), 3);
    EXPECT_EQ(defaults->integerForKey("currentPadlayout"), 3);
}

TEST_F(SlotsTest, SurfaceIsMadeOnFirstShowAndRemadeForAReplacedLayout) {
    play().changePadlayout(2, 0);
    auto surface = slots[2]->view();
    ASSERT_NE(surface, nullptr);
    play().changePadlayout(1, 0);
    play().changePadlayout(2, 0);
    EXPECT_EQ(slots[2]->view(), surface);
    // Two surfaces were made, one for slot 2 and one for slot 1. Returning to slot 2 reuses the
    // surface it already has.
    EXPECT_EQ(screen.surfacesMade, 2);

    // Replacing slot 2's layout makes a new surface, so the count rises to 3.
    play().ChangePadlayoutFromList(2, slots[0]);
    EXPECT_EQ(screen.surfacesMade, 3);
    EXPECT_NE(play().padlayouts()[2]->view(), surface);
}

TEST_F(SlotsTest, LayoutPutIntoASlotIsACopyWithItsOwnPads) {
    auto given = makeLayout("given", {makePad("G", 100, 100, 20, 50)});
    play().ChangePadlayoutFromList(4, given);
    auto inSlot = play().padlayouts()[4];
    EXPECT_NE(inSlot, given);
    // Editing the given layout's pad leaves the slot's copy at note 50.
    given->pads()->at(0)->setMidi(70);
    EXPECT_EQ(inSlot->pads()->at(0)->midi(), 50);
    EXPECT_EQ(play().currentPadlayout(), 4);
    EXPECT_EQ(screen.slotLabelsFilled, 1);
    EXPECT_EQ(storedSlots().at(4)->name(), "given");

    // An index equal to the slot count (5) appends a slot. Index 9, beyond the count, changes
    // nothing and slot 5 stays in play.
    play().ChangePadlayoutFromList(5, given);  // the count appends
    EXPECT_EQ(play().padlayouts().size(), 6u);
    play().ChangePadlayoutFromList(9, given);  // beyond it: ignored
    EXPECT_EQ(play().padlayouts().size(), 6u);
    EXPECT_EQ(play().currentPadlayout(), 5);
}

TEST_F(SlotsTest, InterAppStateRoundTripAndBadRestores) {
    play().changePadlayout(2, 0);
    // The state is captured with slot 2 in play, so a later restore must bring back index 2.
    const DefaultsDictionary saved = play().interAppStateForCurrentState();
    ASSERT_NE(saved.at("padlayouts").ifData(), nullptr);
    EXPECT_EQ(saved.at("currentPadlayout").integerValue(), 2);

    struct Case {
        const char* name;
        DefaultsDictionary state;
    } ignored[] = {
        {"no padlayouts", {{"currentPadlayout", 1}}},
        {"padlayouts that are not an archive",
         {{"padlayouts", DefaultsData{1, 2, 3}}, {"currentPadlayout", 1}}},
        {"padlayouts that are not data", {{"padlayouts", "text"}, {"currentPadlayout", 1}}},
        {"an index outside the slots", {{"padlayouts", saved.at("padlayouts")}, {"currentPadlayout", 7}}},
    };
    // Each bad restore leaves the slots, the index and the slot labels as they were.
    for (const Case& c : ignored) {
        SCOPED_TRACE(c.name);
        play().loadInterAppState(c.state);
        EXPECT_EQ(play().padlayouts(), slots);
        EXPECT_EQ(play().currentPadlayout(), 2);
        EXPECT_EQ(screen.slotLabelsFilled, 0);
    }

    // Shrinking to one slot first shows that the restore rebuilds all five slots from the archive.
    play().setPadlayouts({slots[0]});
    play().loadInterAppState({{"padlayouts", saved.at("padlayouts")}});  // no index: slot 0
    ASSERT_EQ(play().padlayouts().size(), 5u);
    EXPECT_EQ(play().padlayouts()[3]->name(), "slot3");
    EXPECT_EQ(play().currentPadlayout(), 0);
    EXPECT_EQ(defaults->integerForKey("currentPadlayout"), 0);
    // Checks that the 0 is an object actually stored under the key.
    EXPECT_NE(defaults->objectForKey("currentPadlayout"), nullptr);
    EXPECT_EQ(screen.slotLabelsFilled, 1);
}

}  // namespace

namespace {

TEST_F(SlotsTest, DownloadedLayoutIsStoredAndPlayedAChosenOneOnlyPlayed) {
    auto downloaded = makeLayout("downloaded", {makePad("D", 200, 200, 40, 62)});
    downloaded->setObjectID("5C0FFEE0-0000-4000-8000-000000000001");
    downloaded->setEditable(true);
    downloaded->setUserRating(4.5f);  // the sharer's vote, carried in the record's archive
    // A downloaded layout goes into the slot in play (1). There it becomes non-editable and
    // custom, its rating is reset to 0, and it is written to its custom file.
    controller->downloadPadlayoutWithLayout(downloaded);
    auto inSlot = play().padlayouts()[1];
    EXPECT_EQ(inSlot->name(), "downloaded");
    EXPECT_FALSE(inSlot->editable());
    EXPECT_TRUE(inSlot->isCustom());
    EXPECT_EQ(inSlot->userRating(), 0.0f);
    EXPECT_FALSE(controller->currentPadlayoutEditable());
    auto file = LVController::customFilePath(downloaded->objectID());
    ASSERT_TRUE(file);
    EXPECT_TRUE(std::filesystem::exists(*file));
    controller->loadCustomPadlayouts();
    ASSERT_EQ(controller->customPadlayouts()->size(), 1u);
    EXPECT_EQ(controller->customPadlayouts()->at(0)->userRating(), 0.0f);  // and so it is stored

    auto chosen = makeLayout("chosen", {makePad("E", 300, 200, 40, 64)});
    chosen->setObjectID("5C0FFEE0-0000-4000-8000-000000000002");
    chosen->setEditable(true);
    // A chosen layout is only played: it stays editable, no custom file is written, and the slot
    // index stays 1.
    controller->changeToPadlayout(chosen);
    EXPECT_EQ(controller->currentPadlayout()->name(), "chosen");
    EXPECT_TRUE(controller->currentPadlayoutEditable());
    EXPECT_TRUE(controller->currentPadlayout()->isEqualToLayout(*chosen));
    EXPECT_FALSE(std::filesystem::exists(*LVController::customFilePath(chosen->objectID())));
    EXPECT_EQ(play().currentPadlayout(), 1);
}

}  // namespace
