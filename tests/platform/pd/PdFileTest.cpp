/*
 * Tests PdFile handles on the real engine, which SetUp starts, using patches from the fixture
 * folder. Each open gets its own dollarZero, so whether a patch is still open shows in whether a
 * bang to its "$0-any" receiver succeeds.
 */
#include <gtest/gtest.h>

#include "platform/pd/PdBase.h"
#include "platform/pd/PdFile.h"
#include "tests/platform/pd/EngineFixture.h"

using lv::PdBase;
using lv::PdFile;

namespace {

class PdFileTest : public ::testing::Test {
protected:
    void SetUp() override { lv::test::startEngine(); }
    const std::string dir = lv::test::fixtureDir();
};

TEST_F(PdFileTest, EachOpenedPatchHasItsOwnDollarZeroAndClosesWithItsHandle) {
    auto first = PdFile::openFileNamed("router.pd", dir);
    auto second = PdFile::openFileNamed("router.pd", dir);
    ASSERT_TRUE(first && second);
    EXPECT_GT(first->dollarZero(), 0);
    EXPECT_NE(first->dollarZero(), second->dollarZero());
    // path() gives back the folder passed to openFileNamed and baseName() the file name.
    EXPECT_EQ(first->path(), dir);
    EXPECT_EQ(first->baseName(), "router.pd");
    EXPECT_TRUE(first->isValid());

    // The receiver names are built now because dollarZero() reads 0 once the patch is closed.
    const std::string firstReceiver = std::to_string(first->dollarZero()) + "-any";
    const std::string secondReceiver = std::to_string(second->dollarZero()) + "-any";
    first->closeFile();
    EXPECT_FALSE(first->isValid());
    EXPECT_EQ(first->dollarZero(), 0);
    EXPECT_FALSE(PdBase::sendBang(firstReceiver));
    first->closeFile();  // a second close does nothing

    EXPECT_TRUE(PdBase::sendBang(secondReceiver));
    // Releasing the last owner destroys the handle, which closes the patch.
    second.reset();
    EXPECT_FALSE(PdBase::sendBang(secondReceiver)) << "releasing the handle closes the patch";
}

TEST_F(PdFileTest, MissingOrUnreadablePatchGivesNoHandle) {
    struct Case {
        const char* what;
        std::string name, dir;
    };
    const Case cases[] = {
        {"missing file", "no-such-patch.pd", dir},
        {"missing folder", "router.pd", dir + "/no-such-folder"},
        {"not a patch", "broken.pd", dir},
        {"a folder", "pd", dir + "/.."},
        {"no name", "", dir},
    };
    lv::test::PrintCapture print;  // the engine complains about the broken file; that is fine
    for (const auto& c : cases) EXPECT_EQ(PdFile::openFileNamed(c.name, c.dir), nullptr) << c.what;
}

}  // namespace
