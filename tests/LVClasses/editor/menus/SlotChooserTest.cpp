#include <filesystem>
#include <fstream>

#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/editor/menus/PadlayoutSettings.h"
#include "tests/LVClasses/editor/menus/MenusFixture.h"

namespace lv::test {
namespace {

namespace fs = std::filesystem;

class SlotChooser : public MenusFixture {
protected:
    SlotChooser() {
        fillSlots();
        chooser = new PadlayoutSettings(*controller, loop);
        chooser->setOwnedByStack(false);  // kept by the bar, shown in a new popover each time
        chooser->setSettingsView(&bar);
    }
    ~SlotChooser() override {
        delete stack;
        delete chooser;
    }
    // What the menu bar does on a long press of slot button `slot`.
    void open(int slot) {
        delete stack;
        chooser->resetToFavorite(slot);
        stack = new ui::NavigationStack(chooser, root.get());
        stack->setGeometry(0, 0, 250, 494);
        stack->show();
    }
    ui::TableView* table() const { return chooser->PadlayoutSettingsTableView(); }
    ui::TableCell* cell(int row) const { return table()->cellAt({0, row}); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& l : chooser->tableData()) out.push_back(l->name().value_or("(none)"));
        return out;
    }
    int checkedRows() const {
        int n = 0;
        for (int r = 0; cell(r); ++r) n += cell(r)->accessory() == ui::TableCell::Accessory::Checkmark;
        return n;
    }
    std::string slotID(int slot) const {
        return play().padlayouts()[static_cast<std::size_t>(slot)]->objectID().value_or("(none)");
    }
    LVPlayController& play() const { return controller->playController(); }
    // Four custom layouts A to D (in name order in the list), and slot 3 holding a copy of C.
    void customListWithCInSlot3() {
        for (const char* id : {"A", "B", "C", "D"}) storeCustom(id, std::string("layout ") + id);
        controller->loadCustomPadlayouts();
        for (const auto& l : *controller->customPadlayouts())
            if (l->objectID() == "C") play().ChangePadlayoutFromList(3, l);
        open(3);
        chooser->segmentSwitch(1);
    }
    // The row of the layout with identifier id in the list shown now, or -1.
    int rowOf(const std::string& id) const {
        for (std::size_t r = 0; r < chooser->tableData().size(); ++r)
            if (chooser->tableData()[r]->objectID() == id) return static_cast<int>(r);
        return -1;
    }
    void swipeDelete(int row) {
        table()->showDeleteButton({0, row});
        ASSERT_TRUE(table()->deleteButton()) << "row " << row << " offers no delete";
        tap(table()->deleteButton());
        flush();
    }

    PadlayoutSettings* chooser = nullptr;
    ui::NavigationStack* stack = nullptr;
};

TEST_F(SlotChooser, ReopensOnTheListUsedLastAndChecksTheSlotsLayoutByIdentifier) {
    customListWithCInSlot3();
    EXPECT_EQ(chooser->ListType(), 1);
    ASSERT_EQ(chooser->tableData().size(), 4u);
    const int c = rowOf("C");
    EXPECT_EQ(cell(c)->accessory(), ui::TableCell::Accessory::Checkmark);
    EXPECT_EQ(checkedRows(), 1);
    EXPECT_EQ(chooser->selectedRow(), c);

    // Opened again for slot 2 (a built-in layout without a custom twin): the custom list, no mark.
    open(2);
    EXPECT_EQ(chooser->ListType(), 1);
    EXPECT_EQ(chooser->listControl()->selectedIndex(), 1);
    EXPECT_EQ(chooser->tableData().size(), 4u);
    EXPECT_EQ(checkedRows(), 0);
    EXPECT_FALSE(chooser->selectedRow());

    // The built-in list, in name order, offers no delete.
    chooser->segmentSwitch(0);
    EXPECT_EQ(chooser->tableData().front()->filename(), "chromatic");
    table()->showDeleteButton({0, 0});
    EXPECT_FALSE(table()->deleteButtonRow());
}

TEST_F(SlotChooser, ATapShowsTheSpinnerFirstThenPutsACopyIntoTheSlotAndPlaysIt) {
    customListWithCInSlot3();
    const int a = rowOf("A");
    const int c = rowOf("C");
    tap(cell(a));
    // Nothing has changed yet but the row: the spinner turns where the check mark was elsewhere.
    EXPECT_EQ(slotID(3), "C");
    EXPECT_TRUE(dynamic_cast<ui::ActivityIndicator*>(cell(a)->accessoryWidget()));
    EXPECT_EQ(cell(c)->accessory(), ui::TableCell::Accessory::None);
    EXPECT_EQ(chooser->selectedRow(), a);

    // The spinner is painted, then the slot changes on the next turn of the loop.
    flush();
    QTest::qWait(20);
    loop.runPending();
    EXPECT_EQ(slotID(3), "A");
    EXPECT_EQ(play().currentPadlayout(), 3);
    auto held = play().padlayouts()[3];
    EXPECT_NE(held, chooser->tableData()[static_cast<std::size_t>(a)]);  // a copy
    EXPECT_EQ(held->SpriteName(), "padlayout3");
    EXPECT_EQ(cell(a)->accessoryWidget(), nullptr);
    EXPECT_TRUE(cell(a)->highlighted());
    // The slot list is stored.
    std::string why;
    const DefaultsData* data = defaults->dataForKey("LoadedPadlayouts");
    ASSERT_TRUE(data);
    auto stored = LVController::readSlotList(*data, why);
    ASSERT_TRUE(stored) << why;
    EXPECT_EQ((*stored)[3]->objectID(), "A");
}

TEST_F(SlotChooser, ALoadGoesToTheSlotItWasChosenForWhenTheChooserOpensMeanwhile) {
    customListWithCInSlot3();
    tap(cell(rowOf("B")));
    open(2);  // a long press on slot 2 before the change has run
    loop.advance(PadlayoutSettings::kSpinnerWait);
    EXPECT_EQ(slotID(3), "B");
    EXPECT_EQ(slotID(2), "(none)");
}

// Deleting rows of the custom list A, B, C, D with C (row 2) in slot 3: the rows deleted in turn, and
// what the slot holds and which rows are left afterwards.
struct DeleteCase {
    const char* what;
    std::vector<int> rows;
    const char* slot;
    std::vector<std::string> left;
    bool labelsRefreshed;
};

void PrintTo(const DeleteCase& k, std::ostream* out) {
    *out << k.what;
}

class SlotChooserDelete : public SlotChooser, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(SlotChooserDelete, RemovesFilesAndKeepsTheSlotRight) {
    const DeleteCase& k = GetParam();
    customListWithCInSlot3();
    for (int row : k.rows) {
        swipeDelete(row);
        loop.advance(PadlayoutSettings::kSpinnerWait);
    }
    EXPECT_EQ(slotID(3), k.slot) << k.what;
    EXPECT_EQ(names(), k.left) << k.what;
    for (const char* id : {"A", "B", "C", "D"}) {
        const bool kept =
            std::find(k.left.begin(), k.left.end(), std::string("layout ") + id) != k.left.end();
        EXPECT_EQ(fs::exists(customFile(id)), kept) << k.what << ": file " << id;
    }
    const bool refreshed = std::count(bar.calls.begin(), bar.calls.end(), "fill") > 0;
    EXPECT_EQ(refreshed, k.labelsRefreshed) << k.what;
    // A fresh opening agrees with what the page showed.
    open(3);
    EXPECT_EQ(names(), k.left) << k.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlotChooserDelete,
    ::testing::Values(
        DeleteCase{"an unchecked row: the slot keeps its layout",
                   {3},
                   "C",
                   {"layout A", "layout B", "layout C"},
                   false},
        DeleteCase{
            "the checked row loads the row above", {2}, "B", {"layout A", "layout B", "layout D"}, false},
        // After a row above the checked one goes, the check mark's row moves up with it.
        DeleteCase{"a row above, then the checked row", {0, 1}, "B", {"layout B", "layout D"}, false},
        DeleteCase{
            "a row above, then the row below the checked one", {0, 2}, "C", {"layout B", "layout C"}, false},
        DeleteCase{"the checked first row loads the new first row", {0, 1, 0}, "D", {"layout D"}, false},
        DeleteCase{"the last custom layout loads the empty layout", {3, 0, 0, 0}, "lunavel-none", {}, true}),
    [](const ::testing::TestParamInfo<DeleteCase>& param) { return "case" + std::to_string(param.index); });

TEST_F(SlotChooser, ALayoutDeletedWhileItsLoadWaitsIsNotLoaded) {
    customListWithCInSlot3();
    tap(cell(rowOf("B")));
    swipeDelete(rowOf("B"));  // the tapped row is the selected one: the row above it is loaded
    loop.advance(PadlayoutSettings::kSpinnerWait);
    loop.advance(PadlayoutSettings::kSpinnerWait);
    EXPECT_EQ(slotID(3), "A");
}

TEST_F(SlotChooser, WithFewerThanSixBuiltInLayoutsTheLastOneStandsInForTheEmptyOne) {
    const std::string resources = dir + "/resources";
    fs::create_directories(resources + "/padlayouts");
    for (const char* name : {"five", "none"})
        fs::copy_file(std::string(std::getenv("LV_SOURCE_DIR")) + "/resources/padlayouts/" + name + ".xml",
                      resources + "/padlayouts/" + name + ".xml");
    ::setenv("LV_RESOURCES_DIR", resources.c_str(), 1);
    customListWithCInSlot3();
    ::unsetenv("LV_RESOURCES_DIR");
    for (int i = 0; i < 4; ++i) {
        swipeDelete(0);
        loop.advance(PadlayoutSettings::kSpinnerWait);
    }
    EXPECT_EQ(slotID(3), "lunavel-none");
    EXPECT_TRUE(chooser->tableData().empty());
}

TEST_F(SlotChooser, AnIdentifierFromAFileNeverLeadsTheDeleteOutOfTheFolder) {
    // A custom file made elsewhere whose identifier climbs out of the folder, named on two lines.
    auto hostile = makeLayout("evil\nname\u202e", {});
    hostile->setObjectID("../../victim");
    const Bytes bytes = LVController::encodeCustomFile(*hostile);
    fs::create_directories(dir + "/documents/CustomPadlayouts");
    std::ofstream(customFile("planted"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(dir + "/victim") << "keep";
    open(1);
    chooser->segmentSwitch(1);
    ASSERT_EQ(chooser->tableData().size(), 1u);
    EXPECT_EQ(cell(0)->textLabel()->text().toStdString(), "evil name\u202e");
    swipeDelete(0);
    EXPECT_TRUE(fs::exists(dir + "/victim"));
    EXPECT_TRUE(chooser->tableData().empty());
}

// A layout file copied by hand into the folder is a layout of its own: it is checked, deleted and
// its file removed alone, while the original keeps its row, its file and its check mark.
TEST_F(SlotChooser, AFileCopiedByHandIsDeletedAloneAndTheOriginalStays) {
    storeCustom("A", "layout A");
    fs::copy_file(customFile("A"), customFile("A copy"));
    controller->loadCustomPadlayouts();
    play().ChangePadlayoutFromList(3, controller->customPadlayouts()->front());  // the original
    open(3);
    chooser->segmentSwitch(1);
    ASSERT_EQ(names(), (std::vector<std::string>{"layout A", "layout A"}));
    EXPECT_EQ(checkedRows(), 1);
    ASSERT_EQ(rowOf("A"), 0);
    swipeDelete(rowOf("A copy"));
    loop.advance(PadlayoutSettings::kSpinnerWait);
    EXPECT_FALSE(fs::exists(customFile("A copy")));
    EXPECT_TRUE(fs::exists(customFile("A")));
    EXPECT_EQ(slotID(3), "A");
    open(3);
    EXPECT_EQ(names(), (std::vector<std::string>{"layout A"}));
    EXPECT_EQ(checkedRows(), 1);
}

TEST_F(SlotChooser, PlusClosesThePopoverAndOpensThePadlayoutMenu) {
    open(1);
    stack->rightButton()->click();
    EXPECT_EQ(bar.calls, (std::vector<std::string>{"dismiss", "editMenu"}));
}

}  // namespace
}  // namespace lv::test
