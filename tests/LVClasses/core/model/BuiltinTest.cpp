#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "LVClasses/core/LVController.h"
#include "platform/pd/PdBase.h"

namespace lv {
namespace {

namespace fs = std::filesystem;

std::string source() {
    const char* root = std::getenv("LV_SOURCE_DIR");
    return root ? root : ".";
}

// Reads from tests/fixtures/padlayouts (or another resource folder) for the test's duration.
class Builtin : public ::testing::Test {
protected:
    void use(const std::string& resources) { ::setenv("LV_RESOURCES_DIR", resources.c_str(), 1); }
    void SetUp() override { use(source() + "/tests/fixtures/padlayouts"); }
    void TearDown() override { ::unsetenv("LV_RESOURCES_DIR"); }
    LVController controller_;
};

TEST_F(Builtin, ReadsEveryItemOfTheFormat) {
    auto l = controller_.LoadPadlayout("edges", 2);
    EXPECT_EQ(l->name(), "Edges");
    EXPECT_EQ(l->objectID(), "edges-id");
    EXPECT_EQ(l->description(), " spaced  text ");
    EXPECT_EQ(l->filename(), "edges");
    EXPECT_EQ(l->transposition(), 2);
    EXPECT_TRUE(l->generalsAccidentalsFlat());
    EXPECT_TRUE(l->labels());
    EXPECT_FALSE(l->editable());
    auto pads = l->pads();
    ASSERT_EQ(pads->size(), 5u);  // the o:pad is another element; the second "pads" is not read
    for (std::size_t i = 0; i < pads->size(); ++i) EXPECT_EQ(pads->at(i)->number(), static_cast<int>(i));

    const LVPad& a = *pads->at(0);
    EXPECT_EQ(a.center(), (Point{512, 384}));
    EXPECT_EQ(a.radius(), 76.8f);
    EXPECT_EQ(a.midi(), 62);
    EXPECT_EQ(a.frequency(), PdBase::mtof(62));
    EXPECT_EQ(a.label(), " a ");  // untrimmed
    EXPECT_TRUE(a.accidentalsFlat());

    const LVPad& b = *pads->at(1);
    EXPECT_EQ(b.center().x, 256);         // "  .25xyz"
    EXPECT_EQ(b.center().y, 768 * 0.1f);  // "1e-1", computed in 32 bits
    EXPECT_EQ(b.midi(), 63.5f);
    EXPECT_FALSE(b.accidentalsFlat());    // its own "sharp" wins
    EXPECT_FALSE(b.label().has_value());  // no text

    const LVPad& c = *pads->at(2);  // "freq" wins over "midi" and the transposition
    EXPECT_EQ(c.frequency(), 440.0f);
    EXPECT_EQ(c.midi(), 0);

    EXPECT_EQ(pads->at(3)->midi(), 2);            // neither: the transposition alone
    EXPECT_TRUE(pads->at(4)->accidentalsFlat());  // o:accidentals is not "accidentals"
}

TEST_F(Builtin, MissingMalformedAndEscapingFilesGiveAnEmptyLayout) {
    for (const char* name : {"malformed", "does-not-exist", "../padlayouts/edges", "/etc/passwd", ""}) {
        auto l = controller_.LoadPadlayout(name, 3);
        EXPECT_EQ(l->filename(), name);
        EXPECT_EQ(l->transposition(), 3);
        EXPECT_FALSE(l->name().has_value()) << name;
        EXPECT_FALSE(l->objectID().has_value());
        EXPECT_TRUE(l->pads()->empty());
        EXPECT_FALSE(l->editable());
    }
}

// Numbers beyond the float range read as infinite; the reader clamps them as the archive reader does.
TEST(BuiltinXml, PadValuesBeyondMeaningAreClamped) {
    const std::string xml = R"(<padlayout><pads>
        <pad x="1e39" y="-1e39" r="1e39" midi="1e39"/>
        <pad x="0.5" y="0.5" r="-1" freq="1e39"/>
    </pads></padlayout>)";
    auto l = LVController::readPadlayoutXml(Bytes(xml.begin(), xml.end()), "big", 0, {1024, 768});
    ASSERT_EQ(l->pads()->size(), 2u);
    const LVPad& a = *(*l->pads())[0];
    EXPECT_EQ(a.center().x, LVPad::kMaxCoordinate);
    EXPECT_EQ(a.center().y, -LVPad::kMaxCoordinate);
    EXPECT_EQ(a.radius(), LVPad::kMaxRadius);
    EXPECT_EQ(a.midi(), LVPad::kMaxNote);
    const LVPad& b = *(*l->pads())[1];
    EXPECT_EQ(b.radius(), 0);
    EXPECT_TRUE(std::isfinite(b.frequency()));
}

TEST_F(Builtin, LabelsOffGivesNoLabels) {
    auto l = controller_.LoadPadlayout("nolabels", 0);
    EXPECT_FALSE(l->labels());
    EXPECT_FALSE(l->pads()->front()->label().has_value());
}

TEST_F(Builtin, ScalesToTheContentRect) {
    controller_.setContentRect({{0, 0}, {2048, 1536}});
    auto pad = controller_.LoadPadlayout("edges", 0)->pads()->front();
    EXPECT_EQ(pad->center(), (Point{1024, 768}));
    EXPECT_EQ(pad->radius(), 153.6f);
}

TEST_F(Builtin, LoadsTheWholeFolderOnceWithSubfolders) {
    controller_.loadBuildInPadlayouts();
    auto list = controller_.buildinPadlayouts();
    ASSERT_NE(list, nullptr);
    // In name order, whatever order the file system keeps them in.
    std::vector<std::string> names;
    for (const auto& l : *list) names.push_back(*l->filename());
    EXPECT_EQ(names, (std::vector<std::string>{"edges", "malformed", "nolabels", "sub/inner"}));
    for (const auto& l : *list) {
        if (l->filename() == "sub/inner") {
            EXPECT_EQ(l->name(), "Inner");
        }
    }
    controller_.loadBuildInPadlayouts();
    EXPECT_EQ(controller_.buildinPadlayouts(), list);
}

// Numbers do not depend on the process locale: under German number formatting strtof("0.5") is 0.
TEST_F(Builtin, ReadsNumbersTheSameUnderAGermanLocale) {
    std::string dir = (fs::temp_directory_path() / "lunavel-locale-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    std::string cmd = "localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "cannot build a German locale (Debian package locales)";
    ::setenv("LOCPATH", dir.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    EXPECT_EQ(std::strtof("0.5", nullptr), 0.0f);  // the locale is really in force
    auto pad = controller_.LoadPadlayout("edges", 0)->pads()->front();
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
    fs::remove_all(dir);
    EXPECT_EQ(pad->center(), (Point{512, 384}));
    EXPECT_EQ(pad->radius(), 76.8f);
}

// The layouts we ship: the names a first start needs, playable notes, pads on the surface that do
// not overlap.
TEST_F(Builtin, ShippedLayoutsArePlayable) {
    use(source() + "/resources");
    controller_.loadBuildInPadlayouts();
    auto list = controller_.buildinPadlayouts();
    std::set<std::string> files, ids;
    for (const auto& l : *list) {
        const std::string file = *l->filename();
        files.insert(file);
        ASSERT_TRUE(l->name() && l->objectID()) << file;
        EXPECT_TRUE(ids.insert(*l->objectID()).second) << file;
        const auto& pads = *l->pads();
        for (std::size_t i = 0; i < pads.size(); ++i) {
            const LVPad& p = *pads[i];
            EXPECT_GE(p.midi(), 12) << file;
            EXPECT_LE(p.midi(), 108) << file;
            EXPECT_GT(p.radius(), 20) << file;
            EXPECT_GE(p.center().x - p.radius(), -0.5) << file << " pad " << i;
            EXPECT_LE(p.center().x + p.radius(), 1024.5) << file << " pad " << i;
            EXPECT_GE(p.center().y - p.radius(), -0.5) << file << " pad " << i;
            EXPECT_LE(p.center().y + p.radius(), 768.5) << file << " pad " << i;
            for (std::size_t k = 0; k < i; ++k) {
                const LVPad& q = *pads[k];
                double d = std::hypot(p.center().x - q.center().x, p.center().y - q.center().y);
                EXPECT_GE(d, p.radius() + q.radius() - 1.0) << file << " pads " << k << " and " << i;
            }
        }
    }
    for (const char* needed : {"none", "five", "symm", "hm", "hangdrum"})
        EXPECT_TRUE(files.count(needed)) << needed;
    // The scales climb pad by pad, a scale step (one to three semitones) at a time, with no gap
    // where a pad's note was mistyped.
    for (const char* scale : {"five", "symm", "hm", "major"}) {
        const auto pads = *controller_.LoadPadlayout(scale, 0)->pads();
        ASSERT_GT(pads.size(), 1u) << scale;
        for (std::size_t i = 1; i < pads.size(); ++i) {
            const float step = pads[i]->midi() - pads[i - 1]->midi();
            EXPECT_TRUE(step >= 1 && step <= 3) << scale << " pad " << i << " rises by " << step;
        }
    }
    EXPECT_TRUE(controller_.LoadPadlayout("none", 0)->pads()->empty());
    // The slot chooser falls back on the sixth layout as the empty one.
    ASSERT_GE(list->size(), 6u);
    EXPECT_EQ((*list)[5]->filename(), "none");
}

}  // namespace
}  // namespace lv
