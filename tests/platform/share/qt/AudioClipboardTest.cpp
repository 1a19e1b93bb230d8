/*
 * Checks that copyWavToClipboard puts a WAV file's exact bytes on the clipboard under "audio/wav"
 * along with a single file URL for it. It also checks that a missing file or a file that is not a
 * WAV returns a refusal status and leaves the clipboard alone. The fixture creates one
 * QGuiApplication for the whole suite, and only when none exists yet. Each test gets a fresh
 * mkdtemp directory, which write() fills and TearDown removes.
 */
#include "platform/share/qt/AudioClipboard.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <memory>

#include "tests/support/QtApplication.h"

namespace lv {
namespace {

namespace fs = std::filesystem;

class AudioClipboard : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // app_ only owns an application made here, so an instance created by another suite is
        // reused and never destroyed by TearDownTestSuite.
        if (!QGuiApplication::instance()) app_.reset(test::newApplication<QGuiApplication>());
    }
    // The application goes before static destruction, which would be too late for Qt.
    static void TearDownTestSuite() { app_.reset(); }
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "lv-clip-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX in place, which is why a mutable string's data() is
        // passed. A null return fails the test before dir_ is set.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string path = (dir_ / name).string();
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned. Binary mode keeps every byte as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static std::unique_ptr<QGuiApplication> app_;
    fs::path dir_;
};
std::unique_ptr<QGuiApplication> AudioClipboard::app_;

// A minimal 16-bit mono WAV with two samples, bytes that text handling would mangle included.
const std::string kWav = std::string("RIFF", 4) + std::string("\x28\0\0\0", 4) + "WAVEfmt " +
                         std::string("\x10\0\0\0\x01\0\x01\0\x44\xac\0\0\x88\x58\x01\0\x02\0\x10\0", 20) +
                         "data" + std::string("\x04\0\0\0\xff\x7f\0\x80", 8);

TEST_F(AudioClipboard, HoldsTheWavDataAndItsFileUri) {
    const std::string path = write("audiocopy.wav", kWav);
    ASSERT_EQ(copyWavToClipboard(path), AudioClipboardStatus::copied);

    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    ASSERT_TRUE(mime->hasFormat("audio/wav"));
    // The comparison is byte for byte with an explicit length, since kWav holds NUL bytes that a
    // C-string conversion would cut short.
    EXPECT_EQ(mime->data("audio/wav"), QByteArray(kWav.data(), static_cast<qsizetype>(kWav.size())));
    ASSERT_EQ(mime->urls().size(), 1);
    EXPECT_EQ(mime->urls().front(), QUrl::fromLocalFile(QString::fromStdString(path)));
}

TEST_F(AudioClipboard, RefusedFilesLeaveTheClipboardAsItWas) {
    // This text is the marker that every refused case must leave in place.
    QGuiApplication::clipboard()->setText("kept");
    struct Case {
        const char* name;
        std::string path;
        AudioClipboardStatus status;
    };
    // A path that was never written should give fileMissing. The 12-byte non-WAV header and the
    // empty file should both give notWav, so a file that exists but has no WAV header is reported
    // separately from one that is absent.
    const Case cases[] = {
        {"missing", (dir_ / "none.wav").string(), AudioClipboardStatus::fileMissing},
        {"not a wav",
         write("take.m4a", std::string("\0\0\0\x20"
                                       "ftypM4A ",
                                       12)),
         AudioClipboardStatus::notWav},
        {"empty", write("empty.wav", ""), AudioClipboardStatus::notWav},
    };
    // The clipboard is checked after each call rather than once at the end, and the case name
    // labels any failure.
    for (const Case& c : cases) {
        EXPECT_EQ(copyWavToClipboard(c.path), c.status) << c.name;
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept") << c.name;
    }
}

}  // namespace
}  // namespace lv
