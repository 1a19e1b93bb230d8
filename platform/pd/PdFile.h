#pragma once
// A handle to a patch opened in the engine. The patch stays open as long as the handle and is closed
// when the handle is destroyed (or by closeFile()). Opening and closing take the engine lock inside a
// PdBase::LoadPause (the sound fades out and back in around them), so keep them out of play: a part
// that sounds now and then keeps its patch open. Any thread may call them, the main thread does in
// practice. The handle itself is not
// thread-safe: one owner uses it.

#include <memory>
#include <string>

namespace lv {

class PdFile {
public:
    // Opens the patch file name in the folder dir. nullptr when the file does not exist, is not a
    // regular file, or does not make a patch when the engine reads it. The engine must be initialised.
    static std::unique_ptr<PdFile> openFileNamed(const std::string& name, const std::string& dir);

    ~PdFile();
    PdFile(const PdFile&) = delete;
    PdFile& operator=(const PdFile&) = delete;

    // Closes the patch now; the handle stays, no longer valid. Idempotent.
    void closeFile();
    // True while the patch is open.
    bool isValid() const { return patch_ != nullptr; }
    // The patch's $0, which prefixes its local receivers; 0 once closed.
    int dollarZero() const { return patch_ ? dollarZero_ : 0; }
    // The folder the patch was opened from, as given.
    const std::string& path() const { return path_; }
    // The patch's file name, as given.
    const std::string& baseName() const { return baseName_; }

private:
    PdFile(void* patch, int dollarZero, std::string name, std::string dir);

    void* patch_;
    int dollarZero_;
    std::string baseName_;
    std::string path_;
};

}  // namespace lv
