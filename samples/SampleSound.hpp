// Sample host helper: plays a short tone that it generates itself, so the
// sample needs no sound file of its own.
#ifndef VK_SAMPLES_SAMPLE_SOUND_HPP
#define VK_SAMPLES_SAMPLE_SOUND_HPP

#include "Veyrakon"

#include <string>

// Writes a half-second 440 Hz tone as "sample_tone.wav" into directory, loads
// it into audio as the clip "sample_tone" and plays it, printing each step.
// Returns false when the file could not be written or audio is null. Without a
// sound device the clip plays silently.
bool PlayGeneratedClip(Audio* audio, const std::string& directory);

#endif
