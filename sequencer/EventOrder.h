// The order in which the messages of one event time reach the engine:
// channel by channel from 0 to 15, and within a channel the program change,
// controllers 1 to 7, the pitch bend, then the notes. The engine resets a
// channel's controllers 1..6 on a program change, so a program change must
// come before the controllers of the same time for them to hold.
//
// The sequencer sends each step in this order, at most one message of each
// kind but the notes per channel and step; the instrument puts the messages
// that a host sends at one offset into the same order, so a part played live
// sounds as the song made from it.
#pragma once

#include <cstdint>

namespace orvel {

enum class EventKind : uint8_t { program, controller, bend, notes };

// One place in the order: a kind, and for controllers their number.
struct OrderedEvent {
    EventKind kind;
    uint8_t controller;  // 1..7 for EventKind::controller, else 0
};

// A channel's messages of one event time, in the order they are sent.
inline constexpr OrderedEvent kEventOrder[] = {
    {EventKind::program, 0},    {EventKind::controller, 1}, {EventKind::controller, 2},
    {EventKind::controller, 3}, {EventKind::controller, 4}, {EventKind::controller, 5},
    {EventKind::controller, 6}, {EventKind::controller, 7}, {EventKind::bend, 0},
    {EventKind::notes, 0},
};
inline constexpr int kEventOrderLength = sizeof kEventOrder / sizeof kEventOrder[0];

// The status byte of a kind's message on channel 0 (add the channel). Notes
// are note-ons; a note off is a note-on with velocity 0.
constexpr uint8_t statusOf(EventKind kind) {
    switch (kind) {
        case EventKind::program: return 0xC0;
        case EventKind::controller: return 0xB0;
        case EventKind::bend: return 0xE0;
        case EventKind::notes: break;
    }
    return 0x90;
}

// The place in kEventOrder of a whole channel message (status first, then
// its data bytes), or -1 for one the sequencer never sends: other
// controllers, pressure, system messages. Note-offs (0x80) count as notes.
constexpr int eventPlaceOf(const uint8_t* message) {
    const int high = message[0] >> 4;
    for (int place = 0; place < kEventOrderLength; ++place) {
        const OrderedEvent& e = kEventOrder[place];
        if (e.kind == EventKind::notes ? (high == 0x9 || high == 0x8)
                                       : (high == (statusOf(e.kind) >> 4) &&
                                          (e.kind != EventKind::controller || message[1] == e.controller))) {
            return place;
        }
    }
    return -1;
}

}  // namespace orvel
