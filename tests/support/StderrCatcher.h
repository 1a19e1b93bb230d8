#pragma once
// Collects what is written to standard error (file descriptor 2, by any thread or library of the
// process) while it lives, and puts the terminal back after; text() is what was written so far.

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace lv::test {

class StderrCatcher {
public:
    StderrCatcher() {
        char path[] = "/tmp/lv-stderr-XXXXXX";
        file_ = ::mkstemp(path);
        if (file_ < 0) return;
        path_ = path;
        std::fflush(stderr);
        saved_ = ::dup(2);
        ::dup2(file_, 2);
    }
    ~StderrCatcher() {
        if (file_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        ::close(file_);
        std::remove(path_.c_str());
    }
    StderrCatcher(const StderrCatcher&) = delete;
    StderrCatcher& operator=(const StderrCatcher&) = delete;

    bool catching() const { return file_ >= 0; }
    std::string text() const {
        std::fflush(stderr);
        std::ifstream in(path_);
        std::stringstream written;
        written << in.rdbuf();
        return written.str();
    }

private:
    int file_ = -1;
    int saved_ = -1;
    std::string path_;
};

}  // namespace lv::test
