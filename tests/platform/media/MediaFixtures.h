#pragma once
// Small sound files made on the spot for the media tests, and ways to look into what came out.

#include <sndfile.h>

#include <string>
#include <vector>

namespace lv::test {

// A folder of its own under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// Writes a sine of frequency Hz; channel c has amplitude amplitude / (c + 1), so that a lost or swapped
// channel shows. format is a libsndfile format (container | subtype).
void writeSine(const std::string& path, int format, int rate, int channels, double seconds,
               double frequency = 1000.0, double amplitude = 0.5);
// Writes frames of one constant value on every channel.
void writeConstant(const std::string& path, int format, int rate, int channels, int frames, float value);

struct Sound {
    SF_INFO info{};
    std::vector<float> samples;  // interleaved
    double rms(int channel) const;
    // Frequency from the count of rising zero crossings of one channel.
    double frequency(int channel) const;
};
Sound readSound(const std::string& path);
std::vector<short> readShorts(const std::string& path);

void writeBytes(const std::string& path, const std::string& bytes);
std::string readBytes(const std::string& path);

}  // namespace lv::test
