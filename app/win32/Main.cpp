// lumbrevane.exe: the player. A small window with the title and a progress
// bar while the compiled-in song plays; Escape, a close request or 175 whole
// seconds end it. The song is unpacked before anything else; a program whose
// song does not unpack says so in a message box and exits 1.
#include <windows.h>

#include "app/PlayerState.h"
#include "app/win32/PlayerWindow.h"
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

struct Win32Platform {
    HWND window;
    bool dispatchOneMessage() {
        MSG message;
        if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return false;
        DispatchMessageA(&message);
        return true;
    }
    uint32_t milliseconds() const { return timeGetTime(); }
    void repaint(const PlayerState&) {
        const RECT all = {0, 0, kWindowWidth, kWindowHeight};
        InvalidateRect(window, &all, FALSE);
        UpdateWindow(window);
    }
    void sleep(uint32_t ms) { Sleep(ms); }
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const char* error = nullptr;
    const uint8_t* piece = unpackPiece(&error);
    if (!piece) {
        MessageBoxA(nullptr, error, kTitle, MB_OK | MB_ICONERROR);
        ExitProcess(1);
    }
    Win32Platform platform{PlayerWindow::create(gState)};
    gPlayer.synth = &gSynth;
    gPlayer.open(piece);
    // The results are not examined: without sound the window still plays its time.
    if (gOutput.open(SongPlayer::renderCallback, &gPlayer, GetForegroundWindow())) gOutput.setVolume(1.0f);
    gPlayer.play();
    runMainLoop(platform, gState);
    ExitProcess(0);
}
