#pragma once
// What the audio layer asks of the engine: render `ticks` ticks of 64 frames from interleaved input
// into interleaved output (the shape of the engine's processFloat). Called on the audio thread only;
// it takes the engine's lock itself and must not allocate, log or wait on I/O.

#include <functional>
#include <string_view>

namespace lv {

using RenderFunction = std::function<void(int ticks, const float* in, float* out)>;

}  // namespace lv
