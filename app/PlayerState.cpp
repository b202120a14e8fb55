/*
 * Turns clock readings and window messages into changes of one PlayerState: the main loop ends
 * once running is cleared, painting reads progress, and the drag handlers share grabPoint.
 */
#include "app/PlayerState.h"

namespace orvel {

void updateProgress(PlayerState& state, uint32_t elapsedMs) {
    // Integer division comes first, so 1999 ms counts as 1 second.
    const uint32_t seconds = elapsedMs / 1000u;
    state.progress = static_cast<float>(static_cast<double>(seconds) / kProgressSeconds);
    if (state.progress > 1.0f) state.running = 0;
}

void onClose(PlayerState& state) { state.running = 0; }

void onKeyDown(PlayerState& state, PlayerKey key) {
    if (key == PlayerKey::Escape) state.running = 0;
}

void onLeftButtonDown(PlayerState& state, uint32_t clientPoint) {
    state.dragging = 1;
    state.grabPoint = clientPoint;
}

void onLeftButtonUp(PlayerState& state) { state.dragging = 0; }

bool onMouseMove(const PlayerState& state, Point cursor, Point& origin) {
    // origin stays unwritten on false.
    if (!state.dragging) return false;
    origin = dragOrigin(state.grabPoint, cursor);
    return true;
}

}  // namespace orvel
