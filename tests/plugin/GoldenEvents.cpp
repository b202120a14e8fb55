/*
 * Keeps test files of parallel processes apart, replaces edited text in one step, and renders a
 * song image by running a command-line tool through the shell. The tool's float sound file is read
 * back into samples, checked for channels and rate, then clamped. Use the samples only when the
 * render returns true, as a failed check leaves them unclamped.
 */
#include "tests/plugin/GoldenEvents.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/Golden.h"

namespace orvel::testing {

std::string temporaryPath(const std::string& stem) {
    return ::testing::TempDir() + std::to_string(::getpid()) + "-" + stem;
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeWhole(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".part";
    // The unnamed stream is destroyed at the end of this statement, so the text is flushed and the
    // file closed before the rename.
    std::ofstream(temporary) << text;
    std::rename(temporary.c_str(), path.c_str());
}

bool renderWithTool(const std::string& imagePath, uint32_t frames, const std::string& wavPath,
                    std::vector<float>& samples, std::string& error, uint32_t outputRate) {
    const std::string command = std::string(ORVEL_RENDER_TOOL) + " --song " + imagePath + " --samples " +
                                std::to_string(frames) + " --rate " + std::to_string(outputRate) +
                                " --format float " + wavPath + " > /dev/null";
    if (std::system(command.c_str()) != 0) {
        error = "failed: " + command;
        return false;
    }
    int channels = 0, rate = 0;
    const bool read = readWav(wavPath, samples, channels, rate, error);
    // Removed before the result is checked, so a failed read leaves no sound file behind either.
    std::remove(wavPath.c_str());
    if (!read) return false;
    if (channels != 2 || rate != static_cast<int>(outputRate)) {
        error = wavPath + ": not stereo at " + std::to_string(outputRate) + " Hz";
        return false;
    }
    guardLikeThePlugin(samples);
    return true;
}

}  // namespace orvel::testing
