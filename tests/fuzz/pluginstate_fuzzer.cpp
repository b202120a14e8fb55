// The plug-in's state as a hostile project may restore it: arbitrary sound
// texts, arbitrary file contents and paths, the keys in any order, the file
// rewritten, removed and reloaded by the watcher. After every step either
// the sounds that the instrument plays changed to a text that compiles into
// an image the validation accepts, or they stayed as they were and the
// status gives the error; the instrument renders finite values throughout;
// the status key and unknown keys change nothing; and the saved state
// restored into a new plug-in (the keys in either order) gives it the same
// sounds.
//
// Input: byte 0 picks the rate (low 3 bits) and the order of the final
// restore (bit 3); then steps separated by zero bytes (a restored value ends
// at its first zero byte, as the host's C string does), each an operation
// letter and its argument:
//   t TEXT   restore the sound text         f TEXT   write the sound file
//   p        restore the sound file's path  n NAME   restore a path to NAME in
//   e        restore the empty path                  the harness's folder ('/'
//   d        remove the sound file                   kept out, so that it
//   w        the watcher looks at the file           stays there)
//   s TEXT   restore the status key         k KEY    restore an unknown key
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "plugin/Instrument.h"
#include "plugin/SoundState.h"
#include "song/SongValidator.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using namespace orvel;

constexpr double kRates[8] = {44100, 44100, 48000, 96000, 192000, 44100, 88200, 22050};
constexpr uint32_t kBlock = 512;
constexpr size_t kMaxSteps = 12;

// A folder of this process alone for the sound file and the named paths,
// removed at exit.
const std::filesystem::path& folder() {
    static const std::filesystem::path dir = [] {
        const std::filesystem::path d = std::filesystem::temp_directory_path() /
                                        ("orvel-fuzz-pluginstate-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder(), ignored);
        });
        return d;
    }();
    return dir;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    // A time of change of its own for every write, so that the watcher sees
    // each one (two writes of one size can fall within the clock's tick).
    static auto stamp = std::filesystem::file_time_type::clock::now();
    stamp += std::chrono::seconds(1);
    std::error_code ignored;
    std::filesystem::last_write_time(path, stamp, ignored);
}

// Plays a few notes on every channel (channel 16 speaks) for `blocks`
// blocks; every sample must be finite.
void play(Instrument& instrument, int blocks, const char* after) {
    static float left[kBlock], right[kBlock];
    for (int k = 0; k < blocks; ++k) {
        instrument.beginBlock(left, right, kBlock);
        if (k == 0) {
            for (uint8_t c = 0; c < kInstrumentChannels; ++c) {
                const uint8_t program[2] = {static_cast<uint8_t>(0xC0 | c), c};
                const uint8_t speech[3] = {static_cast<uint8_t>(0xB0 | c), 4, 64};
                const uint8_t on[3] = {static_cast<uint8_t>(0x90 | c), static_cast<uint8_t>(48 + c), 100};
                instrument.event(0, program, 2);
                instrument.event(0, speech, 3);
                instrument.event(c * 8, on, 3);
            }
        }
        if (k == blocks - 1) {
            for (uint8_t c = 0; c < kInstrumentChannels; ++c) {
                const uint8_t off[3] = {static_cast<uint8_t>(0x80 | c), static_cast<uint8_t>(48 + c), 0};
                instrument.event(kBlock / 2, off, 3);
            }
        }
        instrument.endBlock();
        for (uint32_t i = 0; i < kBlock; ++i)
            if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                orvel::fuzz::fail("the instrument renders a value that is not finite", after);
    }
}

bool isError(const std::string& status) {
    return status != "built-in sounds" && status.rfind("loaded ", 0) != 0;
}

// What a step may have changed.
struct Seen {
    std::string source, text, status, path;
};

Seen seen(const Instrument& instrument, const SoundState& state) {
    return {instrument.source(), instrument.sourceText(), state.status(), state.path()};
}

void check(const Seen& before, const Instrument& instrument, const SoundState& state, char op) {
    const Seen now = seen(instrument, state);
    const std::string step = std::string("after step ") + op;
    if (op == 's' || op == 'k') {
        if (now.source != before.source || now.text != before.text || now.status != before.status ||
            now.path != before.path)
            orvel::fuzz::fail("restoring the status or an unknown key changed the state", step);
        return;
    }
    if (now.status.empty()) orvel::fuzz::fail("an empty status", step);
    if (isError(now.status)) {
        // A path to something that is no sound file is not kept: the
        // built-in sounds play, as for the empty path.
        if (now.status.find(": not a sound file") != std::string::npos && (op == 'p' || op == 'n')) {
            if (!now.path.empty() || !now.source.empty() || !now.text.empty())
                orvel::fuzz::fail("a path that is no sound file was kept", step + ": " + now.status);
            return;
        }
        if (now.source != before.source || now.text != before.text)
            orvel::fuzz::fail("a loading that failed replaced the sounds", step + ": " + now.status);
        return;
    }
    if (now.status == "built-in sounds") {
        if (!now.path.empty() || !now.text.empty())
            orvel::fuzz::fail("built-in sounds reported with a path or a text", step);
        return;
    }
    // Loaded: from the path the state holds or, with no path, the saved text
    // (which plays under the name kNoFileName and from no file), with a text
    // that compiles again into an image the validation accepts.
    if (now.path.empty()) {
        if (now.status != std::string("loaded ") + kNoFileName || !now.source.empty() || now.text.empty())
            orvel::fuzz::fail("sounds loaded without a path are not the saved text", step + ": " + now.status);
    } else if (now.status != "loaded " + now.path || now.source != now.path) {
        orvel::fuzz::fail("the sounds loaded are not the state's path's", step + ": " + now.status);
    }
    if (now.text != before.text || now.source != before.source) {
        SoundSet again;
        std::string error;
        if (!compileSoundText(now.source, now.text, again, error))
            orvel::fuzz::fail("the loaded text does not compile again", error);
        if (!validateSong(again.image.data(), again.image.size(), error))
            orvel::fuzz::fail("a sound text that compiles gives an image the validation rejects", error);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const double rate = kRates[data[0] & 7];
    const bool textFirst = (data[0] & 8) != 0;
    const std::string file = (folder() / "sounds.toml").string();
    std::error_code ignored;
    std::filesystem::remove(file, ignored);

    // The steps: each up to its zero byte.
    std::vector<std::string> steps;
    for (size_t at = 1; at < size && steps.size() < kMaxSteps;) {
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data + at, 0, size - at));
        const size_t length = end ? static_cast<size_t>(end - (data + at)) : size - at;
        steps.emplace_back(reinterpret_cast<const char*>(data + at), length);
        at += length + 1;
    }

    auto instrument = std::make_unique<Instrument>();
    SoundState state(*instrument, nullptr);
    instrument->start(rate);
    for (const std::string& step : steps) {
        if (step.empty()) continue;
        const char op = step[0];
        const std::string arg = step.substr(1);
        const Seen before = seen(*instrument, state);
        switch (op) {
            case 't': state.restore(kSoundTextKey, arg.c_str()); break;
            case 'f': writeFile(file, arg); break;
            case 'p': state.restore(kSoundFileKey, file.c_str()); break;
            case 'e': state.restore(kSoundFileKey, ""); break;
            case 'd': std::filesystem::remove(file, ignored); break;
            case 'w': state.poll(); break;
            case 'n': {
                std::string name = arg;
                std::replace(name.begin(), name.end(), '/', '_');
                state.restore(kSoundFileKey, (folder() / name).string().c_str());
                break;
            }
            case 's': state.restore(kStatusKey, arg.c_str()); break;
            case 'k':
                if (arg == kSoundTextKey || arg == kSoundFileKey) continue;
                state.restore(arg.c_str(), file.c_str());
                break;
            default: continue;
        }
        instrument->collect();
        check(before, *instrument, state, op);
        // New sounds play for two blocks (the first takes them over), the
        // others for one.
        const bool changed = instrument->sourceText() != before.text || instrument->source() != before.source;
        play(*instrument, changed ? 2 : 1, step.substr(0, 1).c_str());
    }

    // The project saved now and reopened: the watcher has seen the file as
    // it is, and the new plug-in restores the path and the text in the
    // order the input chose.
    state.poll();
    const std::string savedPath = state.value(kSoundFileKey), savedText = state.value(kSoundTextKey);
    auto reopened = std::make_unique<Instrument>();
    SoundState restored(*reopened, nullptr);
    if (textFirst) restored.restore(kSoundTextKey, savedText.c_str());
    restored.restore(kSoundFileKey, savedPath.c_str());
    if (!textFirst) restored.restore(kSoundTextKey, savedText.c_str());
    // The text decides the sounds; the name they load under is the path's,
    // where the saving plug-in may still play a text it read elsewhere.
    if (reopened->sourceText() != instrument->sourceText())
        orvel::fuzz::fail("the saved state restored gives other sounds",
                          std::string(textFirst ? "text first" : "path first") + "; status " + restored.status());
    reopened->start(rate);
    play(*reopened, 2, "the restore");
    return 0;
}
