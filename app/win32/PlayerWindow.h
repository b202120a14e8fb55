// The player's Win32 window: borderless, always on top, layered so that it
// fades in, with the title and the progress bar painted by GDI.
#pragma once

#include <windows.h>

#include "app/PlayerState.h"

namespace orvel {

struct PlayerWindow {
    // Registers the class "orvel", creates the window centred on the screen,
    // shows it and fades it in to alpha 250. Returns the window.
    static HWND create(PlayerState& state);
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

}  // namespace orvel
