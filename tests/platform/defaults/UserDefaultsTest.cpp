/*
 * Tests a settings store kept as a property-list file. Values of each kind must survive
 * synchronize and a fresh instance, and reads convert between kinds. Unchanged values cause no
 * write. A damaged or non-regular store file is moved aside with one log line. Temporaries left by
 * a crash are removed at start unless a writer holds them, a failed write keeps its values, and a
 * killed writer never leaves a half-written store. Across these tests synchronize only hands work
 * to a writer, and flush waits for that writer and reports whether it succeeded.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/defaults/UserDefaults.h"
#include "tests/support/LogCatcher.h"

namespace fs = std::filesystem;
using namespace lv;

namespace {

// A fresh folder per test; the store file inside it does not exist yet.
class UserDefaultsTest : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array. The
    // "lunavel" subfolder is left absent so tests see a first start and prove that synchronize
    // creates folders.
    void SetUp() override {
        char tmpl[] = "/tmp/lv-defaults-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        path_ = dir_ + "/lunavel/defaults.plist";
    }
    // Removes the whole temporary tree, including set-aside files and leftover temporaries.
    void TearDown() override { fs::remove_all(dir_); }

    // Reads the whole file as raw bytes; a missing file yields an empty string because the stream
    // fails at once.
    static std::string slurp(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Creates the parent folders first so a store can be planted before any UserDefaults has made
    // them; binary mode keeps bytes such as the truncated bplist exact.
    static void spit(const std::string& p, const std::string& bytes) {
        fs::create_directories(fs::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // Sorted names of everything in the store folder, so a test can compare against exactly
    // {"defaults.plist"} and catch any leftover temporary or set-aside file.
    std::vector<std::string> filesInStoreFolder() const {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(fs::path(path_).parent_path()))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir_;
    std::string path_;
    // Collects lines logged under "defaults" for the fixture's lifetime; tests that count lines
    // per case clear it first.
    lv::test::LogCatcher logCatcher_{"defaults"};
};

// Covers each value kind, including a negative integer, 2^40 (beyond 32 bits), a UTF-8 string,
// empty data and nested containers. The inner scope destroys the first instance before reopening.
TEST_F(UserDefaultsTest, EveryKindOfValueSurvivesSynchronizeAndReopen) {
    DefaultsDictionary map{{"0", 1}, {"7", 16}};
    DefaultsArray names{"none", "five", DefaultsValue(std::int64_t{-3})};
    {
        UserDefaults d(path_);
        EXPECT_TRUE(d.dictionaryRepresentation().empty());  // no file yet: a first start
        d.setBool("ReverbState", true);
        d.setBool("MIDIOut", false);
        d.setInteger("currentPadlayout", 3);
        d.setInteger("negative", -42);
        d.setInteger("big", std::int64_t{1} << 40);
        d.setFloat("ReverbWet", 0.4f);
        d.setDouble("double", 1.0 / 3.0);
        d.setString("userName", "Zoë ♪");
        d.setData("LoadedPadlayouts", DefaultsData{0, 1, 2, 255});
        d.setData("empty", {});
        d.setObject("touchToChannelMapping", map);
        d.setObject("favoritesName", names);
        ASSERT_TRUE(d.synchronize());  // makes the missing folder
    }                                  // and the store's end waits for its writer
    // The store is expected to be written as a binary property list, which starts with this 8-byte
    // magic.
    EXPECT_EQ(slurp(path_).substr(0, 8), "bplist00");
    UserDefaults d(path_);
    EXPECT_TRUE(d.boolForKey("ReverbState"));
    // A non-null object tells a stored false apart from an absent key, since boolForKey gives
    // false for both.
    ASSERT_NE(d.objectForKey("MIDIOut"), nullptr);
    EXPECT_FALSE(d.boolForKey("MIDIOut"));
    EXPECT_EQ(d.integerForKey("currentPadlayout"), 3);
    EXPECT_EQ(d.integerForKey("negative"), -42);
    EXPECT_EQ(d.integerForKey("big"), std::int64_t{1} << 40);
    EXPECT_EQ(d.floatForKey("ReverbWet"), 0.4f);
    EXPECT_EQ(d.doubleForKey("double"), 1.0 / 3.0);
    EXPECT_EQ(d.stringForKey("userName"), "Zoë ♪");
    ASSERT_NE(d.dataForKey("LoadedPadlayouts"), nullptr);
    EXPECT_EQ(*d.dataForKey("LoadedPadlayouts"), (DefaultsData{0, 1, 2, 255}));
    ASSERT_NE(d.dataForKey("empty"), nullptr);
    EXPECT_TRUE(d.dataForKey("empty")->empty());
    ASSERT_NE(d.dictionaryForKey("touchToChannelMapping"), nullptr);
    EXPECT_EQ(*d.dictionaryForKey("touchToChannelMapping"), map);
    ASSERT_NE(d.arrayForKey("favoritesName"), nullptr);
    EXPECT_EQ(*d.arrayForKey("favoritesName"), names);
    // An ordinary round trip logs nothing.
    EXPECT_TRUE(logCatcher_.lines().empty());
    EXPECT_EQ(filesInStoreFolder(), std::vector<std::string>{"defaults.plist"});  // no temporary left over
}

// Conversions: "YES" reads true but integer 0; "2.75" parses to 2 and 2.75; -2.9 reads as -2,
// truncated toward zero rather than rounded to -3; true reads as 1. Data and absent keys read
// false, 0 and 0.0.
TEST_F(UserDefaultsTest, ReadsConvertBetweenKindsAndAbsentKeysReadAsNothing) {
    UserDefaults d(path_);
    d.setString("yes", "YES");
    d.setString("num", "2.75");
    d.setDouble("real", -2.9);
    d.setInteger("one", 1);
    d.setBool("flag", true);
    d.setData("blob", {1});
    struct Case {
        const char* key;
        bool b;
        std::int64_t i;
        double f;
    } cases[] = {
        {"yes", true, 0, 0.0},  {"num", true, 2, 2.75},  {"real", true, -2, -2.9},  {"one", true, 1, 1.0},
        {"flag", true, 1, 1.0}, {"blob", false, 0, 0.0}, {"absent", false, 0, 0.0},
    };
    for (const Case& c : cases) {
        // Tags each failure with the key of its case.
        SCOPED_TRACE(c.key);
        EXPECT_EQ(d.boolForKey(c.key), c.b);
        EXPECT_EQ(d.integerForKey(c.key), c.i);
        EXPECT_DOUBLE_EQ(d.doubleForKey(c.key), c.f);
    }
    EXPECT_EQ(d.stringForKey("absent"), std::nullopt);
    // The typed getters return nothing on a kind mismatch instead of converting, so an integer is
    // not turned into text.
    EXPECT_EQ(d.stringForKey("one"), std::nullopt);
    EXPECT_EQ(d.dataForKey("yes"), nullptr);
    EXPECT_EQ(d.dictionaryForKey("absent"), nullptr);
}

TEST_F(UserDefaultsTest, SynchronizeWritesOnlyWhatChanged) {
    UserDefaults d(path_);
    d.setFloat("ReverbWet", 0.5f);
    ASSERT_TRUE(d.synchronize());
    // flush waits until the writer is done, so stat sees the finished file.
    ASSERT_TRUE(d.flush());
    struct stat before {};
    ASSERT_EQ(::stat(path_.c_str(), &before), 0);

    d.setFloat("ReverbWet", 0.5f);  // the same value: nothing to write
    EXPECT_FALSE(d.hasUnsynchronizedChanges());
    ASSERT_TRUE(d.synchronize());
    ASSERT_TRUE(d.flush());
    struct stat after {};
    ASSERT_EQ(::stat(path_.c_str(), &after), 0);
    // An unchanged inode shows the file was not replaced, so setting an equal value wrote nothing.
    EXPECT_EQ(after.st_ino, before.st_ino);

    // A hundred synchronize calls without waiting; whatever writes are merged, the file must end
    // with the last value, 1.0.
    for (int step = 1; step <= 100; ++step) {  // a slider: the file ends with its last value
        d.setFloat("ReverbWet", static_cast<float>(step) / 100);
        ASSERT_TRUE(d.synchronize());
    }
    ASSERT_TRUE(d.flush());
    // A separate instance reads the file, so this checks what is on disk, not what is in memory.
    EXPECT_EQ(UserDefaults(path_).floatForKey("ReverbWet"), 1.0f);

    // Removing a key counts as a change that must reach the file.
    d.removeObject("ReverbWet");
    EXPECT_TRUE(d.hasUnsynchronizedChanges());
    ASSERT_TRUE(d.synchronize());
    ASSERT_TRUE(d.flush());
    EXPECT_EQ(UserDefaults(path_).objectForKey("ReverbWet"), nullptr);
}

// A hand-written XML property list is accepted; <false/> must read as a present key holding false.
TEST_F(UserDefaultsTest, HandWrittenXmlStoreIsRead) {
    spit(path_,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>MIDIPressure</key><integer>2</integer><key>SnapIn</key><false/>"
         "<key>SizeScaleFactor</key><real>0.94</real></dict></plist>\n");
    UserDefaults d(path_);
    EXPECT_EQ(d.integerForKey("MIDIPressure"), 2);
    EXPECT_FALSE(d.boolForKey("SnapIn"));
    EXPECT_NE(d.objectForKey("SnapIn"), nullptr);
    EXPECT_EQ(d.floatForKey("SizeScaleFactor"), 0.94f);
    EXPECT_TRUE(logCatcher_.lines().empty());
}

// Each damaged store is kept aside, never deleted, and the store starts empty with one log line.
TEST_F(UserDefaultsTest, UnreadableStoreIsKeptAsideAndStartsAfresh) {
    // 200 nested arrays must exceed the reader's depth limit, and the last case is one byte over
    // kMaxFileSize.
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "<array>";
    for (int i = 0; i < 200; ++i) deep += "</array>";
    const std::pair<const char*, std::string> cases[] = {
        {"garbage", "this is not a property list"},
        {"empty file", ""},
        {"truncated binary", std::string("bplist00\xd1\x01\x02", 11)},
        {"root is an array", "<plist version=\"1.0\"><array><true/></array></plist>"},
        {"nested too deeply", "<plist version=\"1.0\"><dict><key>a</key>" + deep + "</dict></plist>"},
        {"too large", std::string(UserDefaults::kMaxFileSize + 1, 'x')},
    };
    std::vector<std::string> asides;
    // Each case reuses the same store path, so every round must set its file aside under a new
    // name.
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        spit(path_, bytes);
        logCatcher_.clear();
        UserDefaults d(path_);
        EXPECT_TRUE(d.dictionaryRepresentation().empty());
        const auto log = logCatcher_.lines();
        ASSERT_EQ(log.size(), 1u);
        // The single log line names where the damaged file went.
        EXPECT_NE(log[0].find(d.setAsidePath()), std::string::npos);
        EXPECT_FALSE(fs::exists(path_));
        ASSERT_FALSE(d.setAsidePath().empty());
        EXPECT_EQ(slurp(d.setAsidePath()), bytes);  // an earlier one is never overwritten
        asides.push_back(d.setAsidePath());

        d.setBool("ReverbState", true);  // and the fresh store works
        ASSERT_TRUE(d.synchronize());
        ASSERT_TRUE(d.flush());
        EXPECT_TRUE(UserDefaults(path_).boolForKey("ReverbState"));
        // Clears the fresh store so the next case starts from a file written only by the test.
        fs::remove(path_);
    }
    std::sort(asides.begin(), asides.end());
    // After sorting, unique finding no neighbours that repeat proves each of the six cases got its
    // own set-aside file.
    EXPECT_EQ(std::unique(asides.begin(), asides.end()), asides.end());
}

// A FIFO in the store's place blocked start-up in open() forever (the alarm ends a hanging run).
TEST_F(UserDefaultsTest, StoreThatIsNotARegularFileIsKeptAsideWithoutWaiting) {
    // A FIFO would block a reader until some writer opens it, /dev/zero never reaches end of file,
    // and a folder cannot be read as a file.
    const std::pair<const char*, std::function<void(const std::string&)>> cases[] = {
        {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"symlink to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
        {"folder", [](const std::string& p) { fs::create_directory(p); }},
    };
    fs::create_directories(fs::path(path_).parent_path());
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        make(path_);
        logCatcher_.clear();
        ::alarm(30);
        // If the constructor hangs, the alarm set just before it delivers SIGALRM, whose default
        // action ends the test process; the alarm after it cancels that.
        UserDefaults d(path_);
        ::alarm(0);
        EXPECT_TRUE(d.dictionaryRepresentation().empty());
        ASSERT_EQ(logCatcher_.lines().size(), 1u);
        ASSERT_FALSE(d.setAsidePath().empty());
        // symlink_status checks the set-aside entry itself, not the /dev/zero a symlink points to.
        EXPECT_TRUE(fs::exists(fs::symlink_status(d.setAsidePath())));
        d.setBool("ReverbState", true);
        ASSERT_TRUE(d.synchronize());
        ASSERT_TRUE(d.flush());
        // The new store is a regular file, not written through the symlink or into the FIFO.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path_)));
        fs::remove(path_);
        // remove_all because the set-aside entry may be a folder.
        fs::remove_all(d.setAsidePath());
    }
}

// A write interrupted by a crash leaves its temporary file (megabytes with a large slot list); the next
// start removes it, and only files of that shape that no running writer holds.
TEST_F(UserDefaultsTest, TemporaryFilesLeftByACrashAreRemovedAtStart) {
    // Both names are the store path plus a dot and six letters or digits, the shape of a
    // temporary. The kept names differ in suffix length (".unreadable", ".1234567", ".bak") or in
    // base name ("other").
    const std::string stale = path_ + ".a1B2c3", busy = path_ + ".Zz9Yy8";
    // 2 << 20 is 2 MiB.
    spit(stale, std::string(2 << 20, 'x'));
    spit(busy, "being written");
    const std::vector<std::string> kept = {path_ + ".unreadable", path_ + ".1234567", path_ + ".bak",
                                           dir_ + "/lunavel/other.a1B2c3"};
    for (const std::string& k : kept) spit(k, "not ours");
    // The exclusive flock stays held while the store starts, so start-up must leave this file
    // alone; the lock goes when the descriptor is closed afterwards.
    int held = ::open(busy.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);  // as the writer of another running store holds it

    UserDefaults d(path_);
    ::close(held);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(busy));
    for (const std::string& k : kept) EXPECT_TRUE(fs::exists(k)) << k;
    const auto log = logCatcher_.lines();
    ASSERT_EQ(log.size(), 1u);
    // The held file is not counted, so the log reports exactly one removal.
    EXPECT_NE(log[0].find("removed 1 temporary file"), std::string::npos) << log[0];
}

TEST_F(UserDefaultsTest, FailedWriteKeepsTheValuesAndReportsIt) {
    // A regular file where the store's folder belongs makes creating that folder fail.
    spit(dir_ + "/blocker", "a file where the store's folder should be");
    UserDefaults d(dir_ + "/blocker/defaults.plist");
    d.setInteger("currentPadlayout", 2);
    EXPECT_TRUE(d.synchronize());  // handed to the writer
    EXPECT_FALSE(d.flush());
    EXPECT_EQ(logCatcher_.lines().size(), 1u);
    // The values stay in memory and still count as unsynchronized, so a later synchronize can
    // retry.
    EXPECT_TRUE(d.hasUnsynchronizedChanges());
    EXPECT_EQ(d.integerForKey("currentPadlayout"), 2);
    EXPECT_FALSE(d.flush()) << "nothing new was written since";
}

// A process killed in the middle of synchronising leaves a store that reads whole: the one before
// the write or the one after it.
TEST_F(UserDefaultsTest, KilledWriterNeverLeavesAHalfWrittenStore) {
    // 100 bytes against 2 MiB, so writing the large version takes long enough to be interrupted.
    const DefaultsData small(100, 1), large(2 << 20, 2);
    {
        UserDefaults d(path_);
        d.setData("LoadedPadlayouts", small);
        // The starting store, which is complete on disk before any child runs.
        ASSERT_TRUE(d.synchronize());
    }
    // Each round lets the child finish round+1 writes before the kill, so the kill lands at a
    // different point of its endless loop.
    for (int round = 0; round < 8; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child never leaves the loop; it alternates sizes and waits on each write until
        // SIGKILL ends it.
        if (child == 0) {
            ::close(ready[0]);
            UserDefaults d(path_);
            for (int i = 0;; ++i) {
                d.setData("LoadedPadlayouts", i % 2 ? small : large);
                d.setInteger("round", i);
                d.synchronize();
                d.flush();
                // The (void)! cast silences the unused-result warning on write.
                if (i == round) (void)!::write(ready[1], "x", 1);
            }
        }
        ::close(ready[1]);
        char c;
        // Blocks until the child signals that enough writes are done.
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(ready[0]);

        logCatcher_.clear();
        UserDefaults d(path_);
        for (const std::string& line : logCatcher_.lines())  // at most the temporary file of the killed write
            EXPECT_NE(line.find("left by an interrupted write"), std::string::npos) << line;
        const DefaultsData* data = d.dataForKey("LoadedPadlayouts");
        ASSERT_NE(data, nullptr);
        // The store holds one whole version, never a mix or a truncation.
        EXPECT_TRUE(*data == small || *data == large);
        // Start-up removed the killed write's temporary, so only the store remains.
        EXPECT_EQ(filesInStoreFolder(), std::vector<std::string>{"defaults.plist"});
    }
}

// LV_DEFAULTS_FILE wins over XDG_CONFIG_HOME, which wins over HOME/.config, and a relative
// XDG_CONFIG_HOME is ignored; LV_DEFAULTS_FILE is saved and put back.
TEST(UserDefaultsPath, EnvironmentChoosesTheFile) {
    std::string savedFile = std::getenv("LV_DEFAULTS_FILE") ? std::getenv("LV_DEFAULTS_FILE") : "";
    ::unsetenv("LV_DEFAULTS_FILE");
    ::setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
    EXPECT_EQ(UserDefaults::defaultPath(), "/xdg/config/lunavel/defaults.plist");
    ::setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    ::setenv("HOME", "/home/player", 1);
    EXPECT_EQ(UserDefaults::defaultPath(), "/home/player/.config/lunavel/defaults.plist");
    ::setenv("LV_DEFAULTS_FILE", "/tmp/test-store.plist", 1);
    EXPECT_EQ(UserDefaults::defaultPath(), "/tmp/test-store.plist");
    if (savedFile.empty())
        ::unsetenv("LV_DEFAULTS_FILE");
    else
        ::setenv("LV_DEFAULTS_FILE", savedFile.c_str(), 1);
}

}  // namespace
