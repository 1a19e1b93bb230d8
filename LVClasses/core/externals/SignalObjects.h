#pragma once
// Registers the system's own signal classes with the engine: freeverb~ first, then compressor~. Start-up
// calls it once, after PdBase::initialise() and before opening a patch that uses them. Later calls do
// nothing. Takes the engine lock (through PdBase::setupClass). Main thread.

namespace lv {

void registerSignalObjects();

}  // namespace lv
