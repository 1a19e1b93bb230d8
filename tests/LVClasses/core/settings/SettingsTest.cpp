/*
 * Tests how the controller loads, repairs and stores the player's settings, on the test fixture's
 * controller and store. Each test starts with launch(), which opens the store, sets the edition
 * and size-detection flags and then loads the defaults; a test may launch again to act as a later
 * start-up. Results are read two ways: through the controller's getters and the play state, and
 * through onDisk(), which flushes the store and reopens its file as a separate store. The later
 * tests check that the setters write the store and send one message to the engine, the shell or
 * the surfaces.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>

#include "tests/LVClasses/core/play/CoreDoubles.h"

using namespace lv;
using namespace lv::test;

namespace {

// Adds launch, reading the file back and naming the slots to the core fixture's controller, store,
// engine, shell and views.
class SettingsTest : public CoreFixture {
protected:
    // A launch as start-up makes it: edition flag and contact size on, then the settings load.
    void launch() {
        // Opening the store first means a second launch in the same test runs against the store
        // the first one left behind.
        openStore();
        controller->setLunavel(true);
        controller->setSizeDetectionOn(true);
        controller->loadDefaults();
    }
    // The store as written to its file.
    UserDefaults onDisk() {
        // Without the flush, writes still pending in the controller's store would be missing from
        // the copy read back from the file.
        defaults->flush();
        return UserDefaults(storePath());
    }
    std::vector<std::string> slotNames() {
        std::vector<std::string> out;
        // A layout without a filename shows as "?", so it fails the comparison instead of throwing
        // from value().
        for (const auto& l : play().padlayouts()) out.push_back(l->filename().value_or("?"));
        return out;
    }
    static DefaultsDictionary defaultChannels() {
        DefaultsDictionary map;
        // Eight touch entries, keys "0" to "7", each on channel 1.
        for (int i = 0; i < 8; ++i) map[std::to_string(i)] = 1;
        return map;
    }
};

// The slot filenames in slot order, indices 0 to 4; the default currentPadlayout of 1 selects
// "five".
const std::vector<std::string> kDefaultSlots = {"none", "five", "symm", "hm", "hangdrum"};

TEST_F(SettingsTest, FirstStartWritesEveryFirstStartValueAndTheDefaultSlots) {
    launch();
    EXPECT_TRUE(controller->firstStart());
    // Each key paired with the value the file must hold after a first launch on an empty store.
    const std::pair<const char*, DefaultsValue> expected[] = {
        {"SizeDetectionOn", true},
        {"ReverbState", true},
        {"HideToolbarState", false},
        {"DisableSleep", false},
        {"HideNotenames", false},
        {"ReverbWet", 0.4f},
        {"MIDIOut", false},
        {"MIDIChannels", false},
        {"MIDIPitchbend", true},
        {"MIDIPoly", true},
        {"MIDILegato", true},
        {"MIDIPressure", 1},
        {"currentPadlayout", 1},
        {"touchToChannelMapping", defaultChannels()},
        {"LunavelSoundWhenMIDIOn", false},
        {"EnableNetworkMIDI", false},
        {"Monomode", false},
        {"DefaultFavoriteButton", 1},
        {"SnapIn", true},
        {"Update_1_6_1", true},
        {"SizeScaleFactor", 0.94f},
        {"BendingFactor", 0.4f},
    };
    UserDefaults stored = onDisk();  // every value reached the file
    for (const auto& [key, value] : expected) {
        // Names the key in any failure; the ASSERT stops the test at the first missing key before
        // the null pointer is dereferenced.
        SCOPED_TRACE(key);
        ASSERT_NE(stored.objectForKey(key), nullptr);
        EXPECT_EQ(*stored.objectForKey(key), value);
    }
    EXPECT_TRUE(controller->reverbState());
    EXPECT_FLOAT_EQ(controller->reverbWet(), 0.4f);
    EXPECT_EQ(controller->MIDIPressure(), 1);
    EXPECT_EQ(controller->DefaultFavoriteButton(), 1);
    EXPECT_TRUE(controller->SnapIn());
    EXPECT_EQ(controller->touchToChannelMapping(), defaultChannels());

    EXPECT_EQ(play().currentPadlayout(), 1);
    EXPECT_EQ(slotNames(), kDefaultSlots);
    // Each of the five slots gets sprite "padlayout" plus its index, for example "padlayout3" for
    // slot 3, and no transposition.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(play().padlayouts()[i]->SpriteName(), "padlayout" + std::to_string(i));
        EXPECT_EQ(play().padlayouts()[i]->transposition(), 0);
    }
    ASSERT_NE(stored.dataForKey("LoadedPadlayouts"), nullptr);
    EXPECT_EQ(LVController::decodeSlotList(*stored.dataForKey("LoadedPadlayouts")).size(), 5u);
}

TEST_F(SettingsTest, SmallScreenDeviceClassTakesTheLargerTouchScale) {
    // With device class 1, a first start writes 1.06 as the touch scale instead of 0.94.
    shell.ipadClass = 1;
    launch();
    EXPECT_FLOAT_EQ(controller->SizeScaleFactor(), 1.06f);
}

TEST_F(SettingsTest, SecondStartKeepsWhatThePlayerSet) {
    launch();
    // Zero reverb and zero scale are stored on purpose: on the next launch a wet level of 0 is
    // kept, while a scale of 0 takes its default.
    controller->setReverbWet(0);
    controller->setSizeScaleFactor(0);
    controller->setSnapIn(false);
    controller->setMIDIPressure(2);
    controller->setMonomode(true);
    controller->setUserName("Ada");
    // Selects slot 3; the transposition of 2 then belongs to that slot and must come back with it.
    play().changePadlayout(3, 0);
    play().transpose(2);

    launch();
    EXPECT_FALSE(controller->firstStart());
    EXPECT_FLOAT_EQ(controller->SizeScaleFactor(), 0.94f);  // 0 takes its default on every launch
    EXPECT_FLOAT_EQ(controller->reverbWet(), 0.0f);         // only a first start writes 0.4
    EXPECT_FALSE(controller->SnapIn());                     // the migration ran once
    EXPECT_EQ(controller->MIDIPressure(), 2);
    EXPECT_TRUE(controller->Monomode());
    EXPECT_EQ(controller->userName(), "Ada");
    EXPECT_EQ(play().currentPadlayout(), 3);
    EXPECT_EQ(slotNames(), kDefaultSlots);
    EXPECT_EQ(play().padlayouts()[3]->transposition(), 2);
}

// A damaged or hand-edited store must not reach the engine or the touch maths: a stored number that is
// not finite, not a number or outside its control's range takes its default, says so once, and the
// default is what the next launch reads.
TEST_F(SettingsTest, UnusableStoredNumbersFallBackToTheirDefaults) {
    const double inf = std::numeric_limits<double>::infinity();
    // The stored value that replaces the key, and the value both the controller and the file must
    // hold afterwards.
    struct Case {
        const char* key;
        DefaultsValue stored;
        DefaultsValue fallback;
    } cases[] = {
        {"ReverbWet", std::nan(""), 0.4f},
        {"ReverbWet", inf, 0.4f},
        {"ReverbWet", -inf, 0.4f},
        {"ReverbWet", 1e300, 0.4f},
        {"ReverbWet", 1.5, 0.4f},
        {"ReverbWet", "loud", 0.4f},
        {"ReverbWet", DefaultsDictionary{{"a", 1}}, 0.4f},
        {"SizeScaleFactor", std::nan(""), 0.94f},
        {"SizeScaleFactor", 1e39, 0.94f},  // finite as a double, infinite as the float it is read as
        {"SizeScaleFactor", -3.0, 0.94f},
        {"BendingFactor", inf, 0.4f},
        {"BendingFactor", 40, 0.4f},
        {"BendingFactor", DefaultsData{1, 2}, 0.4f},
        {"MIDIPressure", 7, 1},
        {"MIDIPressure", -1, 1},
        {"MIDIPressure", std::nan(""), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.stored.doubleValue()));
        // Launching first writes every key, so only the one overwritten key differs from a good
        // store.
        launch();  // a store with every key
        defaults->setObject(c.key, c.stored);
        defaults->synchronize();
        // The bad value is written to the file and the store reopened, so the load reads it from
        // disk; the log catcher is set up before the load so only that load's messages count.
        openStore();
        LogCatcher log{"layouts"};
        controller->setLunavel(true);
        controller->loadDefaults();

        // Maps each key to its getter, so one case table covers four settings; the integer
        // pressure becomes a double to fit the map.
        const std::map<std::string, double> used = {
            {"ReverbWet", controller->reverbWet()},
            {"SizeScaleFactor", controller->SizeScaleFactor()},
            {"BendingFactor", controller->BendingFactor()},
            {"MIDIPressure", double(controller->MIDIPressure())},
        };
        // Compared as floats, since the fallbacks are floats and the reads are doubles: 0.4f is
        // not equal to 0.4 as a double.
        EXPECT_FLOAT_EQ(float(used.at(c.key)), float(c.fallback.doubleValue()));
        EXPECT_FLOAT_EQ(float(onDisk().doubleForKey(c.key)), float(c.fallback.doubleValue()));
        const auto lines = log.lines();
        // Exactly one message per repaired key, and it must name the key.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.key), std::string::npos) << lines[0];
        // Removing the file makes the next case's launch a first start again.
        std::filesystem::remove(storePath());
    }
}

// An inter-app restore without a slot index selects slot 0; the next launch must not take that for
// a first start and replace the player's settings and slots.
TEST_F(SettingsTest, StoredSlotIndexZeroIsNotAFirstStart) {
    launch();
    play().ChangePadlayoutFromList(2, makeLayout("mine", {makePad("M", 100, 100, 30, 60)}));
    controller->setReverbState(false);
    // Restores only the slot list, with no slot index, which selects slot 0 and is saved as 0
    // below.
    play().loadInterAppState({{"padlayouts", play().interAppStateForCurrentState().at("padlayouts")}});
    play().SaveCurrentPadlayouts();
    ASSERT_EQ(onDisk().integerForKey("currentPadlayout"), 0);

    launch();
    EXPECT_FALSE(controller->firstStart());
    EXPECT_FALSE(controller->reverbState());
    EXPECT_EQ(play().currentPadlayout(), 0);
    EXPECT_EQ(play().padlayouts().at(2)->name(), "mine");
}

TEST_F(SettingsTest, LegacyFavouritesBecomeTheSlotsUnlessASlotListIsStored) {
    // Legacy keys only, with no stored slot list, so the favourites must become the slots.
    defaults->setInteger("currentPadlayout", 2);
    defaults->setObject("favoritesName", DefaultsArray{"five", "hm", "symm"});
    defaults->setObject("favoritesTransposition", DefaultsArray{2, -1});  // one short: the last gets 0
    defaults->synchronize();
    launch();
    EXPECT_FALSE(controller->firstStart());
    EXPECT_EQ(slotNames(), (std::vector<std::string>{"five", "hm", "symm"}));
    EXPECT_EQ(play().padlayouts()[0]->transposition(), 2);
    EXPECT_EQ(play().padlayouts()[1]->transposition(), -1);
    EXPECT_EQ(play().padlayouts()[2]->transposition(), 0);
    EXPECT_EQ(play().currentPadlayout(), 2);
    ASSERT_NE(onDisk().dataForKey("LoadedPadlayouts"), nullptr);

    // The first launch wrote a slot list, so a later change to the favourites is ignored.
    defaults->setObject("favoritesName", DefaultsArray{"none"});  // a stored slot list wins
    defaults->synchronize();
    launch();
    EXPECT_EQ(slotNames(), (std::vector<std::string>{"five", "hm", "symm"}));
}

// The player keeps a playable instrument, and nothing that was stored is thrown away.
TEST_F(SettingsTest, UnusableSlotsOrIndexFallBackToTheDefaults) {
    // Bytes that cannot be decoded as a slot-list archive.
    const DefaultsData garbage{'n', 'o', 't', ' ', 'a', 'n', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e'};
    struct Case {
        const char* name;
        std::int64_t index;
        std::optional<DefaultsValue> slots;
        // Expected slot index after launch: a stored index within 0 to 4 is kept, and 9 falls back
        // to 1.
        std::int64_t current;
    } cases[] = {
        {"slot list that is not an archive", 2, DefaultsValue(garbage), 2},
        {"slot list that is not data", 3, DefaultsValue("text"), 3},
        {"an index but no slots at all", 4, std::nullopt, 4},
        {"an index outside the slots", 9, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Iterates over a copy of the dictionary so that removing keys does not disturb the loop;
        // every case starts from an empty store.
        for (const auto& [key, value] : DefaultsDictionary(defaults->dictionaryRepresentation()))
            defaults->removeObject(key);
        defaults->setInteger("currentPadlayout", c.index);
        if (c.slots) defaults->setObject("LoadedPadlayouts", *c.slots);
        defaults->synchronize();
        launch();
        EXPECT_FALSE(controller->firstStart());
        EXPECT_EQ(slotNames(), kDefaultSlots);
        EXPECT_EQ(play().currentPadlayout(), c.current);
        if (c.slots) {
            UserDefaults stored = onDisk();
            // An unreadable slot list is kept unchanged under a second key instead of being lost
            // when the default slots are written.
            const DefaultsValue* kept = stored.objectForKey("LoadedPadlayoutsUnreadable");
            ASSERT_NE(kept, nullptr);
            EXPECT_EQ(*kept, *c.slots);
        }
    }
}

TEST_F(SettingsTest, DamagedStoreFileStartsAsAFirstStartAndIsKeptAside) {
    std::filesystem::create_directories(std::filesystem::path(storePath()).parent_path());
    // Text that is not a property list, written where the store expects its file.
    std::ofstream(storePath()) << "garbage, not a property list";
    launch();
    EXPECT_TRUE(controller->firstStart());
    // The damaged file is reported once, and its bytes are kept unchanged at the set-aside path.
    ASSERT_EQ(storeLog.lines().size(), 1u);
    std::ifstream aside(defaults->setAsidePath());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), "garbage, not a property list");
    // The first start wrote its defaults over the damaged file.
    EXPECT_EQ(onDisk().integerForKey("currentPadlayout"), 1);
}

TEST_F(SettingsTest, ChannelForOneTouchChangesOnlyItsEntry) {
    launch();
    // Puts touch 3 on channel 5; the other seven entries stay on channel 1.
    controller->setMidiChannel(5, 3);
    DefaultsDictionary want = defaultChannels();
    want["3"] = 5;
    EXPECT_EQ(controller->touchToChannelMapping(), want);
    EXPECT_EQ(*onDisk().dictionaryForKey("touchToChannelMapping"), want);
}

TEST_F(SettingsTest, ActingSettersSendExactlyOneMessageToTheMainPatch) {
    launch();
    // The main patch's prefix 55 is put in front of the reverb receivers; "monomode" carries no
    // prefix.
    shell.mainDollarZero = 55;
    // Only bound receivers are recorded, so each name the setters may use is bound before any case
    // runs.
    for (const char* r : {"55-reverbon", "55-reverboff", "55-reverbwet", "monomode"}) engine.bind(r);
    struct Case {
        const char* name;
        std::function<void()> set;
        std::string receiver, kind;
        float value;
    } cases[] = {
        {"mono on", [&] { controller->setMonomode(true); }, "monomode", "float", 1},
        {"mono off", [&] { controller->setMonomode(false); }, "monomode", "float", 0},
        {"reverb on", [&] { controller->setReverbState(true); }, "55-reverbon", "bang", 0},
        {"reverb off", [&] { controller->setReverbState(false); }, "55-reverboff", "bang", 0},
        {"wet level", [&] { controller->setReverbWet(0.7f); }, "55-reverbwet", "float", 0.7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        // take() empties the record, so each case sees only the messages its own setter sent.
        auto got = engine.take();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].receiver, c.receiver);
        EXPECT_EQ(got[0].kind, c.kind);
        // A bang carries no value, so only float messages are checked for one.
        if (c.kind == "float") {
            EXPECT_FLOAT_EQ(got[0].values.at(0), c.value);
        }
    }
    // The last wet level, 0.7, and reverb off from the cases are what the file holds.
    EXPECT_FLOAT_EQ(onDisk().floatForKey("ReverbWet"), 0.7f);
    EXPECT_FALSE(onDisk().boolForKey("ReverbState"));
}

TEST_F(SettingsTest, SleepAndNoteNameSettersActOnTheShellAndTheSurfaces) {
    launch();
    // Clearing the views' record leaves only what the note-name setter causes.
    play().start();  // shows slot 1, making its surface
    views.take();
    controller->setDisableSleep(true);
    controller->setDisableSleep(false);
    // Three entries: the load applies the stored false, then the two setters apply true and false.
    EXPECT_EQ(shell.idleTimerDisabled, (std::vector<bool>{false, true, false}));  // the load applies it too
    controller->setHideNotenames(true);
    EXPECT_EQ(views.take(), (std::vector<std::string>{"names hidden 1"}));
    EXPECT_TRUE(onDisk().boolForKey("HideNotenames"));
}

}  // namespace
