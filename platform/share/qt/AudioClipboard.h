#pragma once
// The audio clipboard: a WAV file put on the desktop clipboard as audio/wav data, together with its
// file URI (text/uri-list) for programs that take files, so it can be pasted into other audio programs.
// Needs a running QGuiApplication. Main thread only.

#include <cstdint>
#include <string>

namespace lv {

enum class AudioClipboardStatus {
    copied = 0,
    fileMissing,  // no such file, or it cannot be read
    notWav,       // the file is no RIFF WAVE file
    tooLarge,     // over the size limit below
};

// The clipboard holds the whole file in memory: larger files are refused.
constexpr std::int64_t kAudioClipboardMaxBytes = std::int64_t{512} * 1024 * 1024;

// Reads the WAV file at path and puts it on the clipboard. The clipboard's earlier content is kept
// when the file is refused.
AudioClipboardStatus copyWavToClipboard(const std::string& path);

}  // namespace lv
