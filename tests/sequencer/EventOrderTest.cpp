// The place of a message in the order of one event time's messages, which
// the sequencer sends and the instrument restores.
#include <gtest/gtest.h>

#include <cstdint>

#include "sequencer/EventOrder.h"

namespace orvel {
namespace {

TEST(EventOrder, MessagesTakeTheirPlace) {
    struct Case {
        const char* what;
        uint8_t message[3];
        int place;
    };
    const Case cases[] = {
        {"program change", {0xC3, 5, 0}, 0},
        {"controller 1", {0xB0, 1, 64}, 1},
        {"controller 7", {0xBF, 7, 100}, 7},
        {"pitch bend", {0xE2, 0, 64}, 8},
        {"note on", {0x95, 60, 100}, 9},
        {"note on with velocity 0", {0x95, 60, 0}, 9},
        {"note off", {0x85, 60, 0}, 9},
        {"controller 0", {0xB0, 0, 1}, -1},
        {"controller 8", {0xB0, 8, 1}, -1},
        {"all notes off", {0xB0, 123, 0}, -1},
        {"channel pressure", {0xD0, 10, 0}, -1},
        {"key pressure", {0xA0, 60, 10}, -1},
        {"reset", {0xFF, 0, 0}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(eventPlaceOf(c.message), c.place) << c.what;
}

}  // namespace
}  // namespace orvel
