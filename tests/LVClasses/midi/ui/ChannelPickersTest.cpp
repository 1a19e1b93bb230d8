// The two channel pickers: the channel per touch, written through the settings store, and the
// channel of one pad.

#include <QLabel>
#include <QTest>

#include "LVClasses/core/LVPad.h"
#include "LVClasses/midi/LVControllerMidiSettings.h"
#include "LVClasses/midi/LVMidiController.h"
#include "LVClasses/midi/ui/LVMidiChannelSelectViewController.h"
#include "LVClasses/midi/ui/LVTouchToMidiViewController.h"
#include "tests/LVClasses/midi/MidiTestSupport.h"
#include "tests/LVClasses/midi/ui/MidiUiFixture.h"

namespace lv::test {
namespace {

class ChannelPickersTest : public ::testing::Test {
protected:
    ChannelPickersTest() {
        store.controller->setNumberOfVoices(8);
        for (int touch = 0; touch < 8; ++touch) store.controller->setMidiChannel(1, touch);  // a first start
    }
    // A fresh page shown in a navigation stack, as the MIDI page pushes it.
    ui::NavigationStack* show(ui::Page* page) {
        stack = std::make_unique<ui::NavigationStack>(page);
        stack->resize(320, 400);
        stack->show();
        return stack.get();
    }
    Store store;
    std::unique_ptr<ui::NavigationStack> stack;
};

TEST_F(ChannelPickersTest, TouchChannelIsStoredAndShownAgain) {
    auto* page = new LVTouchToMidiViewController(*store.controller);
    show(page);
    ui::Picker* picker = page->pickerView();
    EXPECT_EQ(picker->geometry().topLeft(), QPoint(0, 50));
    EXPECT_EQ(picker->width(), 300);
    EXPECT_EQ(page->rowCount(0), 8);
    EXPECT_EQ(page->rowCount(1), 16);
    EXPECT_EQ(page->title(2, 0), QStringLiteral("Touch 3"));
    EXPECT_EQ(page->title(4, 1), QStringLiteral("Channel 5"));
    for (int touch = 0; touch < 8; ++touch) EXPECT_EQ(page->rowForTouch(touch), 0);

    page->didSelect(2, 0);  // touch 3
    EXPECT_EQ(page->selectedTouch(), 2);
    page->didSelect(4, 1);  // channel 5
    EXPECT_EQ(store.controller->touchToChannelMapping().at("2").integerValue(), 5);
    EXPECT_EQ(store.defaults->dictionaryForKey("touchToChannelMapping")->at("2").integerValue(), 5);
    EXPECT_EQ(store.controller->touchToChannelMapping().at("0").integerValue(), 1);

    // Shown again: touch 1 and its channel; choosing touch 3 moves the channel wheel to channel 5.
    auto* again = new LVTouchToMidiViewController(*store.controller);
    show(again);
    EXPECT_EQ(again->selectedTouch(), 0);
    EXPECT_EQ(again->pickerView()->selectedRow(0), 0);
    EXPECT_EQ(again->pickerView()->selectedRow(1), 0);
    again->didSelect(2, 0);
    EXPECT_EQ(again->pickerView()->selectedRow(1), 4);
}

TEST_F(ChannelPickersTest, UnusableMappingEntriesShowChannelOne) {
    auto* page = new LVTouchToMidiViewController(*store.controller);
    store.controller->setMidiChannel(0, 4);
    EXPECT_EQ(page->rowForTouch(4), 0);
    EXPECT_EQ(page->rowForTouch(9), 0) << "a voice the mapping does not hold";
    delete page;
}

// The store may hold an entry in any value kind (an older or hand-edited store); whatever it holds,
// the engine plays a touch on the channel the picker shows for it.
TEST_F(ChannelPickersTest, TheEnginePlaysTheChannelThePickerShows) {
    struct Case {
        DefaultsValue stored;
        int channel;
    };
    const Case cases[] = {{5, 5}, {5.0, 5}, {5.9, 5}, {"5", 5}, {true, 1},           {"junk", 1},
                          {0, 1}, {-3, 1},  {16, 16}, {40, 16}, {DefaultsArray{}, 1}};
    Host host;
    for (const Case& c : cases) {
        store.defaults->setObject("touchToChannelMapping", DefaultsDictionary{{"2", c.stored}});
        store.controller->loadDefaults();
        LVTouchToMidiViewController page(*store.controller);
        LVControllerMidiSettings settings(*store.controller);
        LVMidiController engine(settings, host, store.loop, {});
        EXPECT_EQ(page.rowForTouch(2), c.channel - 1) << static_cast<int>(c.stored.type());
        EXPECT_EQ(engine.channelForTouchpoint(2, LVMidiPad{}), c.channel - 1)
            << static_cast<int>(c.stored.type());
    }
}

TEST_F(ChannelPickersTest, PadChannelAutoOrFixed) {
    auto pad = std::make_shared<LVPad>();
    pad->setMidiChannel(7);
    auto* page = new LVMidiChannelSelectViewController;
    page->setCurrentPad(pad);
    page->setTitle(QStringLiteral("MIDI channel"));
    show(page);
    EXPECT_EQ(page->pickerView()->selectedRow(0), 7);
    auto* title = dynamic_cast<QLabel*>(page->titleView());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("MIDI channel"));
    EXPECT_EQ(page->rowCount(0), 17);
    EXPECT_EQ(page->title(0, 0), QStringLiteral("auto"));
    EXPECT_EQ(page->title(16, 0), QStringLiteral("  16"));

    struct Case {
        int row;
        int channel;
    };
    for (const Case& c : {Case{0, 0}, Case{16, 16}, Case{1, 1}}) {
        page->didSelect(c.row, 0);
        EXPECT_EQ(pad->midiChannel(), c.channel);
    }
}

}  // namespace
}  // namespace lv::test
