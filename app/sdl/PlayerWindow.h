// The player's window on Linux, over SDL2 and SDL2_ttf: the same size, look,
// messages and drag as the Win32 window, with Liberation Serif (metrically
// the same as Times New Roman) for the title.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <string>

#include "app/PlayerState.h"

namespace orvel {

struct SdlPlayerWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* title = nullptr;  // null when no font was found: the window plays without it
    int titleWidth = 0, titleHeight = 0;
    PlayerState* state = nullptr;

    // Creates the borderless, always-on-top window centred on the screen and
    // fades it in to 250/255 where the window system blends windows. False
    // with `error` when there is no display, also when SDL could start only
    // a video driver that shows nothing (offscreen, dummy).
    bool create(PlayerState& playerState, std::string& error);
    // Handles one pending event; false when none is pending.
    bool dispatchOneMessage();
    uint32_t milliseconds() const { return SDL_GetTicks(); }
    void repaint(const PlayerState& s);
    void sleep(uint32_t ms) { SDL_Delay(ms); }
};

// The title font's file: Liberation Serif where Debian's fonts-liberation
// puts it, or empty.
std::string findTitleFont();

}  // namespace orvel
