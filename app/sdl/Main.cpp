// lumbrevane: the player on Linux. A small window with the title and a
// progress bar while the compiled-in song plays; Escape, a close request or
// 175 whole seconds end it. Without a display (or with only an SDL video
// driver that shows nothing) it says so and exits 1; without a sound device
// it shows the window and stays silent. --help prints one line and exits 0.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/PlayerState.h"
#include "app/sdl/PlayerWindow.h"
#include "audio/AudioOutput.h"
#include "sequencer/SongPlayer.h"
#include "song/piece/PackedPiece.h"
#include "synth/Synth.h"

namespace {

using namespace orvel;

// The one instance of each major object, statically allocated and cleared.
PlayerState gState;
Synth gSynth;
SongPlayer gPlayer;
AudioOutput gOutput;

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("lumbrevane: plays \"vantosk - lumbrevane\" in a small window (Escape ends it); "
                    "it takes no options\n");
        return 0;
    }
    const char* reason = nullptr;
    const uint8_t* piece = unpackPiece(&reason);
    if (!piece) {
        std::fprintf(stderr, "lumbrevane: %s\n", reason);
        return 1;
    }
    SdlPlayerWindow window;
    std::string error;
    if (!window.create(gState, error)) {
        std::fprintf(stderr, "lumbrevane: %s\n", error.c_str());
        return 1;
    }
    gPlayer.synth = &gSynth;
    gPlayer.open(piece);
    if (gOutput.open(SongPlayer::renderCallback, &gPlayer, nullptr)) {
        gOutput.setVolume(1.0f);
    } else {
        std::fprintf(stderr, "lumbrevane: no sound: %s; the window stays silent\n", gOutput.failure);
    }
    gPlayer.play();
    runMainLoop(window, gState);
    gOutput.close();
    SDL_Quit();
    return 0;
}
