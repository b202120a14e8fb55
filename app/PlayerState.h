// The player window's rules, apart from any window system: its geometry and
// look, what each message does to the state, the drag arithmetic, and the
// progress and exit rule of the main loop. The Win32 and SDL windows and
// the tests share them.
#pragma once

#include <cstdint>

namespace orvel {

constexpr const char* kTitle = "vantosk - lumbrevane";
constexpr int kTitleLength = 20;
constexpr int kWindowWidth = 400;
constexpr int kWindowHeight = 128;
constexpr int kTitleX = 200;  // the title's centre
constexpr int kTitleY = 40;   // the title's top
constexpr int kTitleHeight = 40;
constexpr int kBarLeft = 64, kBarTop = 88, kBarBottom = 96, kBarWidth = 272;
constexpr uint32_t kBarColour = 0x333333;  // red, green and blue 51
constexpr int kFadeStep = 5;               // alpha 0, 5, ... 250: the window stays at 250/255
constexpr int kFadeLimit = 255;
constexpr int kFadeStepMs = 10;
constexpr int kLoopSleepMs = 10;
constexpr float kProgressSeconds = 174.0f;  // the bar is full after 174 whole seconds

struct PlayerState {
    int32_t running = 1;    // cleared to end the main loop
    float progress = 0.0f;  // whole elapsed seconds / 174
    int32_t dragging = 0;   // the left button went down in the window and has not come up there
    uint32_t grabPoint = 0; // button-down point in client coordinates: x low 16 bits, y high, signed
};

struct Point {
    int32_t x, y;
};

// A client point packed as a window message carries it.
constexpr uint32_t packPoint(int32_t x, int32_t y) {
    return (static_cast<uint32_t>(x) & 0xFFFFu) | ((static_cast<uint32_t>(y) & 0xFFFFu) << 16);
}

// The window's top-left corner centred on a screen of the given size: the
// differences halved with an arithmetic shift (rounding toward minus infinity).
constexpr Point windowOrigin(int32_t screenWidth, int32_t screenHeight) {
    return {(screenWidth - kWindowWidth) >> 1, (screenHeight - kWindowHeight) >> 1};
}

// Where the window goes while dragged: the cursor (screen coordinates) minus
// the grabbed point, each half sign-extended from 16 bits.
constexpr Point dragOrigin(uint32_t grabPoint, Point cursor) {
    const int32_t gx = static_cast<int16_t>(grabPoint & 0xFFFFu);
    const int32_t gy = static_cast<int16_t>(grabPoint >> 16);
    return {cursor.x - gx, cursor.y - gy};
}

// The progress bar's right edge: 272 x progress + 64 in double precision,
// truncated toward zero.
constexpr int32_t barRight(float progress) {
    return static_cast<int32_t>(kBarWidth * static_cast<double>(progress) + kBarLeft);
}

// The loop's progress step: whole seconds elapsed over 174, and the end of
// the loop once that passes 1 (after 175 whole seconds, not 174).
void updateProgress(PlayerState& state, uint32_t elapsedMs);

// What the window does with the messages it handles.
enum class PlayerKey { Escape, Other };
void onClose(PlayerState& state);                 // a close request or a quit message
void onKeyDown(PlayerState& state, PlayerKey key);  // Escape ends the loop; other keys do nothing
void onLeftButtonDown(PlayerState& state, uint32_t clientPoint);
void onLeftButtonUp(PlayerState& state);
// The new window origin when dragging, given the cursor in screen coordinates.
bool onMouseMove(const PlayerState& state, Point cursor, Point& origin);

// The main loop, over a platform that provides:
//   bool dispatchOneMessage()  handles one pending message, false when none
//   uint32_t milliseconds()    a free-running millisecond clock
//   void repaint(const PlayerState&)
//   void sleep(uint32_t milliseconds)
// One pending message per pass, without repaint; otherwise the progress,
// a repaint and a 10 ms sleep.
template <typename Platform>
void runMainLoop(Platform& platform, PlayerState& state) {
    const uint32_t start = platform.milliseconds();
    while (state.running) {
        if (platform.dispatchOneMessage()) continue;
        updateProgress(state, platform.milliseconds() - start);
        platform.repaint(state);
        platform.sleep(kLoopSleepMs);
    }
}

}  // namespace orvel
