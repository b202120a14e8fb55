#include "app/sdl/PlayerWindow.h"

#include <sys/stat.h>

#include <cstring>

namespace orvel {

namespace {

constexpr const char* kFontPaths[] = {
    "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
    "/usr/share/fonts/liberation/LiberationSerif-Regular.ttf",
};

// A font whose cell (ascent plus descent) is `height` pixels, as a GDI font
// of that positive height is: SDL_ttf sizes by the em, which is smaller.
TTF_Font* openFontWithCellHeight(const std::string& path, int height) {
    TTF_Font* probe = TTF_OpenFont(path.c_str(), height);
    if (!probe) return nullptr;
    const int cell = TTF_FontHeight(probe);
    TTF_CloseFont(probe);
    if (cell <= 0) return nullptr;
    return TTF_OpenFont(path.c_str(), (height * height + cell / 2) / cell);
}

}  // namespace

std::string findTitleFont() {
    struct stat info;
    for (const char* path : kFontPaths)
        if (stat(path, &info) == 0) return path;
    return {};
}

bool SdlPlayerWindow::create(PlayerState& playerState, std::string& error) {
    state = &playerState;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("no display: ") + SDL_GetError();
        return false;
    }
    // Without a display SDL falls back to a driver that draws into memory:
    // the player would then play for its whole length with nothing shown.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        error = std::string("no display: SDL's video driver '") + driver +
                "' shows no window (set DISPLAY or WAYLAND_DISPLAY; orvel-play plays the piece "
                "without a window)";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_DisplayMode screen;
    if (SDL_GetDesktopDisplayMode(0, &screen) != 0) screen.w = screen.h = 0;
    const Point origin = windowOrigin(screen.w, screen.h);
    window = SDL_CreateWindow(kTitle, origin.x, origin.y, kWindowWidth, kWindowHeight,
                              SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_HIDDEN);
    if (!window) {
        error = std::string("cannot open the window: ") + SDL_GetError();
        return false;
    }
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        error = std::string("cannot draw in the window: ") + SDL_GetError();
        return false;
    }
    const std::string fontPath = findTitleFont();
    if (!fontPath.empty() && TTF_Init() == 0) {
        if (TTF_Font* font = openFontWithCellHeight(fontPath, kTitleHeight)) {
            const SDL_Color white = {255, 255, 255, 255};
            if (SDL_Surface* text = TTF_RenderUTF8_Blended(font, kTitle, white)) {
                title = SDL_CreateTextureFromSurface(renderer, text);
                titleWidth = text->w;
                titleHeight = text->h;
                SDL_FreeSurface(text);
            }
            TTF_CloseFont(font);
        }
    }
    // The opacity is set after the renderer exists: making a renderer may
    // recreate the window and drop it. Where the window system cannot blend,
    // the window is simply drawn fully.
    SDL_SetWindowOpacity(window, 0.0f);
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
    for (int alpha = 0; alpha < kFadeLimit; alpha += kFadeStep) {
        SDL_SetWindowOpacity(window, static_cast<float>(alpha) / 255.0f);
        SDL_Delay(kFadeStepMs);
        repaint(playerState);
        SDL_PumpEvents();
    }
    SDL_RaiseWindow(window);
    repaint(playerState);
    return true;
}

bool SdlPlayerWindow::dispatchOneMessage() {
    SDL_Event e;
    if (!SDL_PollEvent(&e)) return false;
    switch (e.type) {
        case SDL_QUIT: onClose(*state); break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) onClose(*state);
            break;
        case SDL_KEYDOWN:
            onKeyDown(*state, e.key.keysym.sym == SDLK_ESCAPE ? PlayerKey::Escape : PlayerKey::Other);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT) onLeftButtonDown(*state, packPoint(e.button.x, e.button.y));
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT) onLeftButtonUp(*state);
            break;
        case SDL_MOUSEMOTION: {
            Point cursor;
            SDL_GetGlobalMouseState(&cursor.x, &cursor.y);
            Point origin;
            if (onMouseMove(*state, cursor, origin)) SDL_SetWindowPosition(window, origin.x, origin.y);
            break;
        }
        default: break;
    }
    return true;
}

void SdlPlayerWindow::repaint(const PlayerState& s) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (title) {
        const SDL_Rect at = {kTitleX - titleWidth / 2, kTitleY, titleWidth, titleHeight};
        SDL_RenderCopy(renderer, title, nullptr, &at);
    }
    // The bar as GDI draws a rectangle: filled with the brush, outlined by
    // the default one-pixel black pen, the right and bottom edges exclusive.
    const int right = barRight(s.progress);
    if (right > kBarLeft) {
        const SDL_Rect bar = {kBarLeft, kBarTop, right - kBarLeft, kBarBottom - kBarTop};
        SDL_SetRenderDrawColor(renderer, (kBarColour >> 16) & 0xFF, (kBarColour >> 8) & 0xFF,
                               kBarColour & 0xFF, 255);
        SDL_RenderFillRect(renderer, &bar);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderDrawRect(renderer, &bar);
    }
    SDL_RenderPresent(renderer);
}

}  // namespace orvel
