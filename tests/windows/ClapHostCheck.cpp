// The Windows CLAP plug-in (orvel.clap, a DLL) in the minimal CLAP host of
// the plug-in's tests, under Wine here: each golden song's sounds written as
// a sound file and named in the plug-in's state, its messages sent at the
// sample positions the sequencer gives them, in blocks of several sizes; the
// output must have the bits of the offline renderer (orvel-render's code,
// with its default seed, which is the plug-in's) for the same song. The
// module offers its editor for a Win32 window.
//
// Usage: orvel_windows_clap_check [MODULE]   (default: orvel.clap beside the program)
#include <windows.h>

#include <clap/ext/gui.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sequencer/OfflinePlayer.h"
#include "tests/plugin/ClapHost.h"
#include "tests/plugin/GoldenEvents.h"
#include "tests/support/Golden.h"

namespace {

constexpr int kRate = 44100;
constexpr uint32_t kOfflineSeed = 0;  // orvel-render's default, which the plug-in plays with

std::string besideThisProgram(const char* name) {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return (std::filesystem::path(std::string(path, n)).parent_path() / name).string();
}

// One song through the plug-in in blocks of `block` frames; the number of failures.
int checkSong(const std::string& module, const std::string& dir, const orvel::testing::GoldenSong& song,
              uint32_t block) {
    std::vector<uint8_t> image;
    if (!orvel::testing::readFile(dir + "/" + song.name + ".bin", image)) {
        std::printf("%s: cannot read the song image\n", song.name);
        return 1;
    }
    const uint32_t frames = static_cast<uint32_t>(std::nearbyint(song.seconds * kRate));
    auto offline = std::make_unique<orvel::OfflinePlayer>();
    if (!offline->open(image.data(), kOfflineSeed)) {
        std::printf("%s: the song does not open\n", song.name);
        return 1;
    }
    std::vector<float> expected(2 * size_t{frames});
    offline->render(expected.data(), frames);
    // The plug-in's output guard is on.
    orvel::testing::guardLikeThePlugin(expected);

    const std::string sounds = (std::filesystem::temp_directory_path() /
                                ("orvel-clap-check-" + std::to_string(GetCurrentProcessId()) + "-" + song.name +
                                 ".toml")).string();
    if (!orvel::testing::writeSoundFile(image, sounds)) {
        std::printf("%s: cannot write %s\n", song.name, sounds.c_str());
        return 1;
    }
    const std::vector<orvel::testing::TimedMessage> messages = orvel::testing::songMessages(image, frames);
    std::vector<float> ours;
    bool ok = false;
    {
        orvel::testing::ClapHost host(module);
        if (!host.ready()) {
            std::printf("%s: no %s with state in %s\n", song.name, orvel::testing::kClapPluginId, module.c_str());
        } else if (!host.loadState(orvel::testing::stateNaming(sounds)) || !host.activate(kRate)) {
            std::printf("%s: the plug-in refused the state or the activation\n", song.name);
        } else {
            size_t next = 0;
            ok = true;
            for (uint64_t done = 0; done < frames && ok; done += block) {
                const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(block, frames - done));
                ok = host.process(done, n, messages, next, ours);
            }
            if (!ok) std::printf("%s: a block was refused\n", song.name);
        }
    }
    std::filesystem::remove(sounds);
    if (!ok) return 1;
    const std::string difference =
        orvel::testing::compareRenderBits(ours, expected, kRate, "plug-in", "offline renderer");
    if (!difference.empty()) {
        std::printf("%s in blocks of %u: %s\n", song.name, block, difference.c_str());
        return 1;
    }
    std::printf("%s in blocks of %u: %zu values, all with the offline renderer's bits\n", song.name, block,
                ours.size());
    return 0;
}

}  // namespace

// The editor: the gui extension, for Win32 windows; the number of failures.
int checkEditor(const std::string& module) {
    orvel::testing::ClapHost host(module);
    const auto* gui = host.ready() ? static_cast<const clap_plugin_gui_t*>(host.extension(CLAP_EXT_GUI)) : nullptr;
    if (!gui) {
        std::printf("the module offers no editor (clap.gui)\n");
        return 1;
    }
    if (!gui->is_api_supported(host.plugin(), CLAP_WINDOW_API_WIN32, false)) {
        std::printf("the editor does not take a Win32 window\n");
        return 1;
    }
    std::printf("the editor is offered for Win32 windows\n");
    return 0;
}

int main(int argc, char** argv) {
    const std::string module = argc > 1 ? argv[1] : besideThisProgram("orvel.clap");
    const std::string dir = orvel::testing::goldenDirectory();
    if (dir.empty()) {
        std::printf("%s\n", orvel::testing::missingGoldenMessage().c_str());
        if (orvel::testing::goldenFilesRequired()) return 1;
        return 77;  // skipped
    }
    int failures = checkEditor(module);
    for (const auto& song : orvel::testing::goldenSongs()) {
        // Every song in blocks of a common size; two in one-frame blocks
        // and in the largest, where an offset lands on every sample or few do.
        failures += checkSong(module, dir, song, 480);
        if (std::string(song.name) == "allocation" || std::string(song.name) == "speech") {
            failures += checkSong(module, dir, song, 1);
            failures += checkSong(module, dir, song, 4096);
        }
    }
    if (failures) {
        std::printf("FAILED: %d failure(s)\n", failures);
        return 1;
    }
    std::printf("passed: 0 failure(s)\n");
    return 0;
}
