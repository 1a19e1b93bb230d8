#include "platform/pd/PdFile.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/pd/PdBase.h"

#include "m_pd.h"
#include "z_libpd.h"

namespace lv {

std::unique_ptr<PdFile> PdFile::openFileNamed(const std::string& name, const std::string& dir) {
    if (!PdBase::isInitialised() || name.empty()) return nullptr;
    std::error_code error;
    const std::filesystem::path file = std::filesystem::path(dir.empty() ? "." : dir) / name;
    if (!std::filesystem::is_regular_file(file, error)) return nullptr;

    PdBase::LoadPause pause;  // the audio thread fades out rather than being kept from the lock
    void* patch = libpd_openfile(name.c_str(), dir.empty() ? "." : dir.c_str());  // takes the lock
    if (!patch) return nullptr;
    {
        // A file of messages that makes no canvas (or makes something else) is not a patch.
        PdBase::ScopedLock lock;
        if (std::strcmp(class_getname(pd_class(static_cast<t_pd*>(patch))), "canvas") != 0) return nullptr;
    }
    const int dollarZero = libpd_getdollarzero(patch);
    return std::unique_ptr<PdFile>(new PdFile(patch, dollarZero, name, dir));
}

PdFile::PdFile(void* patch, int dollarZero, std::string name, std::string dir)
    : patch_(patch), dollarZero_(dollarZero), baseName_(std::move(name)), path_(std::move(dir)) {}

PdFile::~PdFile() {
    closeFile();
}

void PdFile::closeFile() {
    if (!patch_) return;
    PdBase::LoadPause pause;
    libpd_closefile(patch_);  // takes the lock
    patch_ = nullptr;
}

}  // namespace lv
