// Shows the CLAP module's editor as a floating window for a while, with a
// state naming a sound file, so that a script can click in it and take
// screenshots (tests/plugin/editor-pages.sh).
//
//   orvel_clap_editor_show MODULE SOUND_FILE SECONDS
//
// Exits 0 when the editor opened and closed, 1 otherwise.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/plugin/ClapHost.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: orvel_clap_editor_show MODULE SOUND_FILE SECONDS\n");
        return 2;
    }
    orvel::testing::ClapHost host(argv[1]);
    if (!host.ready() || !host.loadState(orvel::testing::stateNaming(argv[2]))) {
        std::fprintf(stderr, "orvel_clap_editor_show: the module did not load with the state\n");
        return 1;
    }
    const auto* gui = static_cast<const clap_plugin_gui_t*>(host.extension(CLAP_EXT_GUI));
    if (!gui || !gui->create(host.plugin(), CLAP_WINDOW_API_X11, true) || !gui->show(host.plugin())) {
        std::fprintf(stderr, "orvel_clap_editor_show: the editor did not open\n");
        return 1;
    }
    std::printf("shown\n");
    std::fflush(stdout);
    // The host's timer: the editor's idle calls and its events.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::atof(argv[3]));
    while (std::chrono::steady_clock::now() < end) {
        host.onTimer();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    gui->hide(host.plugin());
    gui->destroy(host.plugin());
    return 0;
}
