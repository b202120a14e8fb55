// What the plug-in host tests share: a golden song's messages at the sample
// positions the sequencer gives them, its sounds as a sound file, and
// orvel-render's render of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvel::testing {

// One message as a host sends it, at its sample position.
struct TimedMessage {
    uint64_t position;
    std::vector<uint8_t> bytes;
};

// A path in the test's temporary folder for `stem` (with its extension),
// of this process alone: ctest runs the tests of a program side by side.
std::string temporaryPath(const std::string& stem);

// Splits a sequencer buffer (running status, ended by kMidiBufferEnd) into whole messages.
void splitBuffer(const uint8_t* buffer, uint64_t position, std::vector<TimedMessage>& out);

// The messages of the song image over its first `frames` samples at 44.1 kHz,
// as the sequencer hands them to the engine (seed 0, as orvel-render's default).
std::vector<TimedMessage> songMessages(const std::vector<uint8_t>& image, uint32_t frames);

// The whole text of a file ("" when it cannot be read).
std::string readWhole(const std::string& path);

// Writes text beside path and renames it into place, as editors save: a
// reader never sees half a file.
void writeWhole(const std::string& path, const std::string& text);

// Writes the image's sounds (bank, globals, speech texts) as a sound file at path.
bool writeSoundFile(const std::vector<uint8_t>& image, const std::string& path);

// The plug-in's output guard on a render: the player's clamp to
// +-32600/32768 of full scale, NaN as 0.
inline void guardLikeThePlugin(std::vector<float>& samples) {
    constexpr float kLimit = 32600.0f / 32768.0f;
    for (float& x : samples) x = x != x ? 0.0f : x > kLimit ? kLimit : x < -kLimit ? -kLimit : x;
}

// orvel-render of the image for `frames` samples as floats (at `rate`
// with --rate), under the plug-in's output guard, which is on by default;
// false with a reason.
bool renderWithTool(const std::string& imagePath, uint32_t frames, const std::string& wavPath,
                    std::vector<float>& samples, std::string& error, uint32_t rate = 44100);

}  // namespace orvel::testing
