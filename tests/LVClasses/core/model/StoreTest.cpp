/*
 * Tests how the controller stores custom pad layouts, each test in its own documents folder. It
 * checks which identifiers are accepted as file names, and how layouts are stored, reloaded,
 * replaced and removed. It checks that unreadable entries are skipped, and that slot lists,
 * including archives from another archiver, decode correctly. The Store fixture sets
 * LV_DOCUMENTS_DIR to a fresh temporary directory before it asks for the custom layouts path, so
 * every file the tests plant or inspect lies in that test's own tree. The log catcher collects
 * lines logged under "layouts", and several tests require an exact count of them, one per rejected
 * or skipped entry.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>

#include "LVClasses/core/LVController.h"
#include "platform/files/Files.h"
#include "tests/support/LogCatcher.h"

namespace lv {
namespace {

namespace fs = std::filesystem;

// Reads a whole fixture file as bytes from tests/fixtures/archive under LV_SOURCE_DIR, or under
// the current directory when that variable is unset. It throws if the file cannot be opened, so a
// missing fixture fails loudly instead of decoding as empty input.
Bytes fixture(const std::string& name) {
    const char* root = std::getenv("LV_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/tests/fixtures/archive/" + name, std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + name);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Each test gets an empty documents folder of its own.
class Store : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, which is why the template is a mutable string
        // passed through data().
        std::string tmpl = (fs::temp_directory_path() / "lunavel-store-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        docs_ = tmpl;
        ::setenv("LV_DOCUMENTS_DIR", docs_.c_str(), 1);
        // The environment variable must be set before this call, so folder_ is derived with this
        // test's directory in place.
        folder_ = LVController::getCustomLayoutsPath();
    }
    void TearDown() override {
        ::unsetenv("LV_DOCUMENTS_DIR");
        fs::remove_all(docs_);
    }
    // Builds a layout with one pad. The midi argument lets a test tell two stored versions of the
    // same identifier apart, for example 60 against 72.
    static std::shared_ptr<LVPadlayout> sample(const std::string& id, bool editable, float midi = 60) {
        auto l = std::make_shared<LVPadlayout>();
        l->setObjectID(id);
        l->setName(std::string("name ") + id);
        l->setEditable(editable);
        l->setTransposition(2);
        auto p = std::make_shared<LVPad>();
        p->setMidi(midi);
        p->setCenter({100, 200});
        p->setRadius(50);
        p->setLabel(std::string("L"));
        l->setPads(std::make_shared<PadList>(PadList{p}));
        return l;
    }
    // Plants raw bytes in the custom folder without going through the controller, creating parent
    // directories so nested paths such as "sub/nested" work.
    void write(const std::string& rel, const Bytes& bytes) {
        fs::create_directories((fs::path(folder_) / rel).parent_path());
        std::ofstream(folder_ + "/" + rel, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::string docs_, folder_;
    LVController controller_;
    // Captures only lines logged under "layouts". The tests compare its count with the number of
    // entries that should be rejected or skipped.
    test::LogCatcher logged_{"layouts"};
};

TEST(LVControllerIds, CreateUUIDIsAnUppercaseVersion4Uuid) {
    std::set<std::string> seen;
    // Requires the version nibble to be 4 and the variant nibble to be 8, 9, A or B, all in upper
    // case. The set then confirms that 100 calls produce 100 distinct values.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    for (int i = 0; i < 100; ++i) {
        std::string id = LVController::createUUID();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST_F(Store, IdentifiersNeverLeaveTheCustomFolder) {
    // Each of these must be refused: empty, dot names, any path separator, absolute paths, and
    // names starting with a dot, which covers hidden files and the ".lunavel-tmp-" prefix.
    const char* rejected[] = {"", ".", "..", "../escape", "a/b", "/etc/passwd", ".hidden", ".lunavel-tmp-x"};
    for (const char* id : rejected) EXPECT_FALSE(LVController::customFilePath(std::string(id))) << id;
    EXPECT_FALSE(LVController::customFilePath(std::nullopt));
    // 256 characters are refused while 255 are accepted below, so the bound is exactly 255.
    EXPECT_FALSE(LVController::customFilePath(std::string(256, 'a')));
    // The three-argument constructor keeps the embedded NUL; a C-string would stop at "a".
    EXPECT_FALSE(LVController::customFilePath(std::string("a\0b", 3)));
    for (std::string id : {std::string("a..b"), std::string(255, 'a'), LVController::createUUID()}) {
        auto path = LVController::customFilePath(id);
        ASSERT_TRUE(path) << id;
        // Accepted identifiers map to a file directly in the custom folder, never in a subfolder.
        EXPECT_EQ(fs::path(*path).parent_path(), fs::path(folder_));
    }
    // A downloaded layout with such an identifier is not stored anywhere.
    EXPECT_FALSE(controller_.storePadlayout(*sample("../../x", false)));
    // Checks that nothing was created two levels up from the folder, the place this identifier
    // would reach as a path.
    EXPECT_FALSE(fs::exists(fs::path(docs_).parent_path() / "x"));
    EXPECT_EQ(logged_.lines().size(), 1u);
}

TEST_F(Store, RemoverTakesOnlyAFileOfTheCustomFolder) {
    ASSERT_TRUE(controller_.storePadlayout(*sample("A", true)));
    fs::create_directories(folder_ + "/dir");
    std::ofstream(docs_ + "/outside") << "keep";
    const std::string outsideFromFolder = "../outside";
    for (const std::optional<std::string>& id :
         {std::optional<std::string>(outsideFromFolder), std::optional<std::string>("dir"),
          std::optional<std::string>("missing"), std::optional<std::string>(),
          std::optional<std::string>("")}) {
        // Each of the five identifiers must fail and log one line, for five in all. That includes
        // a directory, a missing name, no value and an empty string.
        EXPECT_FALSE(controller_.removeCustomPadlayout(id)) << id.value_or("(none)");
    }
    EXPECT_TRUE(fs::exists(docs_ + "/outside"));
    EXPECT_TRUE(fs::is_directory(folder_ + "/dir"));
    EXPECT_EQ(logged_.lines().size(), 5u);
    EXPECT_TRUE(controller_.removeCustomPadlayout(std::string("A")));
    EXPECT_FALSE(fs::exists(folder_ + "/A"));
}

TEST_F(Store, StoredLayoutReadsBackCustomAndEqual) {
    auto l = sample("A", true);
    // Stored with isCustom false, yet read back as custom below: loading sets the flag, whatever
    // the stored value was.
    l->setIsCustom(false);
    l->setUserRating(2);
    ASSERT_TRUE(controller_.storePadlayout(*l));
    controller_.loadCustomPadlayouts();
    auto list = controller_.customPadlayouts();
    ASSERT_EQ(list->size(), 1u);
    const LVPadlayout& r = *list->front();
    EXPECT_TRUE(r.isCustom());
    EXPECT_EQ(r.objectID(), "A");
    EXPECT_EQ(r.name(), "name A");
    EXPECT_EQ(r.transposition(), 2);
    EXPECT_TRUE(r.editable());
    EXPECT_EQ(r.userRating(), 2);
    EXPECT_TRUE(r.isEqualToLayout(*l));
    EXPECT_EQ(r.pads()->front()->label(), "L");

    // A reload builds a new list; one fetched before keeps its contents.
    ASSERT_TRUE(controller_.storePadlayout(*sample("B", true)));
    controller_.loadCustomPadlayouts();
    EXPECT_EQ(list->size(), 1u);
    // A reload replaces the shared list instead of changing it, so callers holding the old pointer
    // see a stable snapshot.
    EXPECT_NE(controller_.customPadlayouts(), list);
    EXPECT_EQ(controller_.customPadlayouts()->size(), 2u);
    EXPECT_TRUE(logged_.empty());
}

TEST_F(Store, StoringTwiceKeepsOneFileWithTheSecondVersion) {
    ASSERT_TRUE(controller_.storePadlayout(*sample("A", false, 60)));
    ASSERT_TRUE(controller_.storePadlayout(*sample("A", false, 72)));
    // Files are named by identifier, so the second store overwrites the first and the folder still
    // holds one entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
    controller_.loadCustomPadlayouts();
    ASSERT_EQ(controller_.customPadlayouts()->size(), 1u);
    EXPECT_EQ(controller_.customPadlayouts()->front()->pads()->front()->midi(), 72);
}

TEST_F(Store, ADownloadNeverReplacesTheUsersOwnLayout) {
    struct Case {
        bool storedEditable, incomingEditable, replaced;
    };
    // Only one case keeps the stored file: an editable stored layout meeting a non-editable
    // incoming one. Every other pairing replaces it, shown by midi 72 on reload.
    const Case cases[] = {
        {true, false, false}, {true, true, true}, {false, false, true}, {false, true, true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(controller_.storePadlayout(*sample("X", c.storedEditable, 60)));
        EXPECT_EQ(controller_.storePadlayout(*sample("X", c.incomingEditable, 72)), c.replaced);
        controller_.loadCustomPadlayouts();
        EXPECT_EQ(controller_.customPadlayouts()->front()->pads()->front()->midi(), c.replaced ? 72 : 60);
        // Removing the file resets the folder, so each case starts with only its own stored
        // layout.
        fs::remove(folder_ + "/X");
    }
}

TEST_F(Store, SkipsWhatIsNotACustomFileAndLoadsTheRest) {
    ASSERT_TRUE(controller_.storePadlayout(*sample("good", true)));
    write("notes.txt", Bytes{'h', 'i'});
    Bytes damaged = LVController::encodeCustomFile(*sample("x", true));
    // Cutting the last 10 bytes makes a file that starts like a valid custom file but cannot
    // decode.
    damaged.resize(damaged.size() - 10);
    write("damaged", damaged);
    write("bare-layout", sample("y", true)->archive());  // a layout archive not wrapped as data
    write("sub/nested", LVController::encodeCustomFile(*sample("nested", true)));
    controller_.loadCustomPadlayouts();
    std::set<std::string> ids;
    for (const auto& l : *controller_.customPadlayouts()) ids.insert(*l->objectID());
    EXPECT_EQ(ids, (std::set<std::string>{"good", "nested"}));
    // The nested file is still loaded, so subfolders are scanned even though the folder entry
    // itself is logged.
    EXPECT_EQ(logged_.lines().size(), 4u);  // notes.txt, damaged, bare-layout, the folder sub
}

TEST_F(Store, ReadsCustomFilesWrittenByAnotherArchiver) {
    const std::string id = "2F1B6A9E-4C3D-4E5F-8A7B-0C1D2E3F4A5B";
    write(id, fixture("custom-file.bplist"));
    // Both fixtures decode to layouts whose identifier equals their file name, as the loop checks.
    write(id + "-mutable", fixture("custom-file-mutabledata.bplist"));  // the same layout, copied
    controller_.loadCustomPadlayouts();
    ASSERT_EQ(controller_.customPadlayouts()->size(), 2u);
    for (const auto& l : *controller_.customPadlayouts()) {
        EXPECT_EQ(l->objectID(), l->customFile());
        EXPECT_TRUE(l->isCustom());
        EXPECT_EQ(l->pads()->size(), 2u);
    }
    // The file named exactly by the identifier is expected first in the list, ahead of its
    // "-mutable" copy.
    EXPECT_EQ(controller_.customPadlayouts()->front()->objectID(), id);
}

// A file copied or renamed by hand holds an identifier that is not its name (here the copy's, and a
// folder's, are those of the original). Each such layout is its own file's: saving or deleting it
// reaches that file alone, and the original is never touched.
TEST_F(Store, ALayoutReadFromAFileNamedOtherwiseSavesAndDeletesThatFileOnly) {
    const Bytes original = LVController::encodeCustomFile(*sample("X", true, 60));
    write("X", original);
    write("X copy", original);
    write("renamed", LVController::encodeCustomFile(*sample("gone", true, 62)));
    write("sub/X", original);
    write("unnamed", LVController::encodeCustomFile(LVPadlayout()));  // no identifier at all
    controller_.loadCustomPadlayouts();
    std::map<std::string, std::shared_ptr<LVPadlayout>> byFile;
    // Keyed by the file each layout came from, relative to the custom folder. Five distinct keys
    // prove each file yields its own entry.
    for (const auto& l : *controller_.customPadlayouts()) byFile[l->customFile().value_or("?")] = l;
    ASSERT_EQ(byFile.size(), 5u);
    const std::map<std::string, std::string> ids = {
        {"X", "X"}, {"X copy", "X copy"}, {"renamed", "renamed"}, {"sub/X", "X"}, {"unnamed", "unnamed"}};
    // Top-level files take their file name as identifier, the unnamed one included. The nested
    // copy keeps the identifier stored inside it.
    for (const auto& [file, id] : ids) EXPECT_EQ(byFile[file]->objectID(), id) << file;

    // The editor saves its copy of the layout in the slot (which holds a copy of the listed one).
    auto edited = byFile["X copy"]->deepCopy();
    // The edit is made on a deep copy, so the listed layout in byFile keeps midi 60.
    edited->pads()->front()->setMidi(72);
    ASSERT_TRUE(controller_.storePadlayout(*edited));
    // The save must reach "X copy" alone: the original file stays byte for byte as written. Reads
    // are capped at 1 MiB.
    EXPECT_EQ(files::readFile(folder_ + "/X", 1 << 20), original);
    EXPECT_EQ(LVController::decodeCustomFile(*files::readFile(folder_ + "/X copy", 1 << 20))->objectID(),
              "X copy");

    for (const char* file : {"X copy", "sub/X", "renamed", "unnamed"}) {
        // Removal uses the layout's own file, so the original at "X" must survive every one of
        // these deletions.
        EXPECT_TRUE(controller_.removeCustomPadlayout(*byFile[file])) << file;
        EXPECT_FALSE(fs::exists(folder_ + "/" + file)) << file;
        EXPECT_EQ(files::readFile(folder_ + "/X", 1 << 20), original) << file;
    }
    controller_.loadCustomPadlayouts();
    ASSERT_EQ(controller_.customPadlayouts()->size(), 1u);
    EXPECT_EQ(controller_.customPadlayouts()->front()->objectID(), "X");
    // A copy of a listed layout (as a slot holds) has no file of its own to remove: its identifier's.
    EXPECT_FALSE(controller_.customPadlayouts()->front()->copy()->customFile());
}

// The file a listed layout came from is removed only while it is still in the custom folder.
TEST_F(Store, ARemovedEntryMustStillLieInTheCustomFolder) {
    std::ofstream(docs_ + "/outside") << "keep";
    fs::create_directories(docs_ + "/elsewhere");
    std::ofstream(docs_ + "/elsewhere/X") << "keep";
    write("sub/X", LVController::encodeCustomFile(*sample("X", true)));
    controller_.loadCustomPadlayouts();
    auto listed = controller_.customPadlayouts()->front();
    // The folder it was found in is replaced by a link to another folder.
    fs::remove_all(folder_ + "/sub");
    // Swaps the directory the layout was read from for a symlink to a folder outside the custom
    // folder, holding a file of the same name.
    fs::create_directory_symlink(docs_ + "/elsewhere", folder_ + "/sub");
    // The removal is refused and the file behind the link survives.
    EXPECT_FALSE(controller_.removeCustomPadlayout(*listed));
    EXPECT_TRUE(fs::exists(docs_ + "/elsewhere/X"));
    // Entries set by hand that escape the folder, or are empty, are refused too.
    for (const char* entry : {"../outside", "", "/etc/passwd", "./../outside"}) {
        auto layout = sample("Y", true);
        layout->setCustomFile(std::string(entry));
        EXPECT_FALSE(controller_.removeCustomPadlayout(*layout)) << entry;
    }
    EXPECT_TRUE(fs::exists(docs_ + "/outside"));
}

TEST(SlotList, RoundTripAndTheFormOtherArchiversWrite) {
    PadlayoutList slots;
    for (int i = 0; i < 5; ++i) {
        auto l = std::make_shared<LVPadlayout>();
        l->setSpriteName("padlayout" + std::to_string(i));
        slots.push_back(l);
    }
    // Only slot 3 gets a pad, so the round trip shows per-slot contents are kept, not just the
    // count.
    slots[3]->setPads(std::make_shared<PadList>(PadList{std::make_shared<LVPad>()}));
    PadlayoutList back = LVController::decodeSlotList(LVController::encodeSlotList(slots));
    ASSERT_EQ(back.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(back[i]->SpriteName(), "padlayout" + std::to_string(i));
    EXPECT_EQ(back[3]->pads()->size(), 1u);

    PadlayoutList written = LVController::decodeSlotList(fixture("slot-list.bplist"));
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0]->pads()->size(), 2u);
    EXPECT_EQ(written[1]->name(), "second");
    EXPECT_EQ(written[1]->transposition(), 12);
    // The two slots share a pad object in the archive; each gets a pad of its own.
    EXPECT_TRUE(written[1]->pads()->front()->isEqualToPad(*written[0]->pads()->at(1)));
    // A fixture that does not hold a slot list is rejected with ArchiveError instead of decoding
    // to something.
    EXPECT_THROW(LVController::decodeSlotList(fixture("layout-two-pads.bplist")), ArchiveError);
}

// A few kilobytes that share one layout of 2000 shared pads in 1000 slots would decode two million
// pads: the reader stops with an error instead.
TEST(SlotList, SharedObjectsCannotMultiplyWithoutBound) {
    KeyedArchiver a;
    std::uint64_t padUid = LVPad().encode(a);
    // The archive stores 2000 references to one pad uid, not 2000 pads, so it stays small.
    std::uint64_t padsUid = a.addArray(std::vector<std::uint64_t>(2000, padUid));
    std::uint64_t layoutUid = a.addObject({"LVPadlayout", "NSObject"},
                                          [&](KeyedEncoder& e) { e.encodeReference("pads", padsUid); });
    // The root array repeats one layout uid 1000 times. The bytes are mostly the 3000 uid
    // references, which keeps the file under 20000 bytes.
    Bytes bytes = a.finish(a.addArray(std::vector<std::uint64_t>(1000, layoutUid)));
    EXPECT_LT(bytes.size(), 20000u);
    EXPECT_THROW(LVController::decodeSlotList(bytes), ArchiveError);
}

}  // namespace
}  // namespace lv
