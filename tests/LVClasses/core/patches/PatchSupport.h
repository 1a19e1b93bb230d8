#pragma once
// Helpers for playing and measuring the sound patches: the voice parameter list of a touch at a pad's
// centre, a pitch estimate, and a small WAV reader. Header only; shared with bench/patches.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pd/PdBase.h"

namespace lv::patchtest {

inline float mtof(float note) {
    return PdBase::mtof(note);
}

// The root mean square of x[from, to), 0 for an empty stretch.
inline double rms(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    double e = 0;
    to = std::min(to, x.size());
    for (std::size_t i = from; i < to; ++i) e += double(x[i]) * x[i];
    return to > from ? std::sqrt(e / double(to - from)) : 0;
}

// One touch at the centre of a pad of frequency freq, as the voice turns it into its 15 values.
struct Touch {
    float freq;
    float size = 0.5f;
    float x = 0.5f;  // position as a fraction of the surface width
    int state = 1;   // 1 struck, 2 moved or held, 0 released
    float speed = 5;
    int voicesPlayed = 1;
    bool fmTone = true;  // false: the list carries an FM volume of 0, as after sliding off a pad
};

inline std::vector<float> voiceList(const Touch& t) {
    const float s = t.size;
    const float lfreq = static_cast<float>(1000.0 / double(t.freq));
    const float fb = 1000.0f / lfreq;
    const float cutoff = static_cast<float>((double(fb) - 50) * 1.2 / 2450 + 0.5) * (3500 - 2500 * s * s);
    const float high = (1 - s) * 0.9f;
    const float g = fb <= 70 ? 2.3f : fb >= 1000 ? 0.3f : static_cast<float>(2.3 - 2.0 * (fb - 70) / 930);
    const float k = t.voicesPlayed < 2 ? 1.0f : 1.0f / (0.7f * float(t.voicesPlayed));
    return {lfreq,
            s,
            cutoff,
            high,
            1 - high,
            0.0f,
            static_cast<float>(t.state),
            fb,
            t.x,
            1 - t.x,
            t.speed,
            0.6666f * fb + 1200 * s - 1200 * s * s,
            s < 0.07f ? 0.0f : 0.4f * s * s,
            s < 0.5f ? 0.0f : 0.05f * s * s,
            t.fmTone ? high * 7.5e-5f * g * k : 0.0f};
}

// Magnitude of the Hann-windowed signal at frequency f (Hz).
inline double magnitudeAt(const std::vector<float>& x, double f, double rate) {
    const double w = 2 * M_PI * f / rate;
    const double cw = std::cos(w), sw = std::sin(w);
    double re = 0, im = 0, c = 1, s = 0;
    const double n = double(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double h = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / (n - 1));
        re += h * x[i] * c;
        im -= h * x[i] * s;
        const double c2 = c * cw - s * sw;
        s = s * cw + c * sw;
        c = c2;
    }
    return std::sqrt(re * re + im * im);
}

// The spectral peak within 4 % of expected (Hz): a grid, then a golden-section search. Needs a window
// of many periods (64 or more) for a precision of a fraction of a cent.
inline double fundamental(const std::vector<float>& x, double expected, double rate) {
    const double lo = expected * 0.96, hi = expected * 1.04, step = (hi - lo) / 80;
    double best = expected, bestValue = -1;
    for (int i = 0; i <= 80; ++i) {
        const double f = lo + step * i;
        const double v = magnitudeAt(x, f, rate);
        if (v > bestValue) bestValue = v, best = f;
    }
    double a = best - step, b = best + step;
    for (int i = 0; i < 40; ++i) {
        const double m1 = a + (b - a) * 0.381966, m2 = a + (b - a) * 0.618034;
        if (magnitudeAt(x, m1, rate) > magnitudeAt(x, m2, rate))
            b = m2;
        else
            a = m1;
    }
    return 0.5 * (a + b);
}

// A 16-bit PCM WAV file, samples scaled to [-1, 1), interleaved.
struct Wav {
    bool ok = false;
    std::string error;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    std::vector<float> samples;
    std::size_t frames() const { return channels ? samples.size() / std::size_t(channels) : 0; }
};

inline Wav readWav(const std::string& path) {
    Wav wav;
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
               std::uint32_t(b[at + 3]) << 24;
    };
    auto u16 = [&](std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); };
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        wav.error = "not a RIFF WAVE file: " + path;
        return wav;
    }
    bool haveFormat = false;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::uint32_t size = u32(at + 4);
        const std::size_t body = at + 8;
        if (body + size > b.size()) {
            wav.error = "chunk runs past the end of the file";
            return wav;
        }
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
            if (u16(body) != 1) {
                wav.error = "not PCM";
                return wav;
            }
            wav.channels = u16(body + 2);
            wav.sampleRate = int(u32(body + 4));
            wav.bitsPerSample = u16(body + 14);
            haveFormat = true;
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            if (!haveFormat || wav.bitsPerSample != 16) {
                wav.error = "data before a 16-bit format chunk";
                return wav;
            }
            for (std::size_t i = 0; i + 1 < size; i += 2)
                wav.samples.push_back(float(std::int16_t(u16(body + i))) / 32768.0f);
            wav.ok = true;
            return wav;
        }
        at = body + size + (size & 1);
    }
    wav.error = "no data chunk";
    return wav;
}

}  // namespace lv::patchtest
