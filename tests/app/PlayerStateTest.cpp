// The player window's rules under a fake clock and scripted messages: the
// bar per elapsed second, the exit after 175 whole seconds, Escape and close,
// a queue of messages starving the repaint, and the drag arithmetic.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "app/PlayerState.h"

namespace orvel {
namespace {

// A platform whose clock moves only when the loop sleeps (or a message takes
// time), with messages that arrive at given times.
struct FakePlatform {
    struct Message {
        uint32_t at;  // ms since the start
        enum Kind { Close, Escape, OtherKey, LeftDown, LeftUp, Move } kind;
        Point point{};  // client point for LeftDown, screen cursor for Move
    };
    PlayerState* state = nullptr;
    uint32_t now = 1000;  // the loop must not assume the clock starts at 0
    uint32_t start = 1000;
    uint32_t costPerMessage = 0;
    std::deque<Message> messages;
    struct Paint {
        uint32_t at;
        int32_t barRight;
    };
    std::vector<Paint> paints;
    std::vector<Point> moves;

    uint32_t milliseconds() const { return now; }
    void sleep(uint32_t ms) { now += ms; }
    void repaint(const PlayerState& s) { paints.push_back({now - start, barRight(s.progress)}); }
    bool dispatchOneMessage() {
        if (messages.empty() || messages.front().at > now - start) return false;
        const Message m = messages.front();
        messages.pop_front();
        now += costPerMessage;
        switch (m.kind) {
            case Message::Close: onClose(*state); break;
            case Message::Escape: onKeyDown(*state, PlayerKey::Escape); break;
            case Message::OtherKey: onKeyDown(*state, PlayerKey::Other); break;
            case Message::LeftDown: onLeftButtonDown(*state, packPoint(m.point.x, m.point.y)); break;
            case Message::LeftUp: onLeftButtonUp(*state); break;
            case Message::Move: {
                Point origin;
                if (onMouseMove(*state, m.point, origin)) moves.push_back(origin);
                break;
            }
        }
        return true;
    }
};

struct LoopRun {
    PlayerState state;
    FakePlatform platform;
    LoopRun() { platform.state = &state; }
    void go() { runMainLoop(platform, state); }
    uint32_t endedAt() const { return platform.now - platform.start; }
};

TEST(PlayerLoop, BarGrowsOncePerWholeSecondAndTheLoopEndsAfter175) {
    LoopRun run;
    run.go();
    // The loop ends at the first pass that sees 175 whole seconds.
    EXPECT_EQ(run.endedAt(), 175000u + 10u);
    const struct {
        uint32_t at;  // ms since the start
        int32_t right;
    } cases[] = {
        {0, 64}, {990, 64}, {1000, 65}, {1990, 65}, {2000, 67}, {87000, 200}, {173990, 334}, {174000, 336},
        {174990, 336},
    };
    for (const auto& c : cases) {
        bool seen = false;
        for (const auto& p : run.platform.paints) {
            if (p.at == c.at) {
                EXPECT_EQ(p.barRight, c.right) << "at " << c.at << " ms";
                seen = true;
            }
        }
        EXPECT_TRUE(seen) << "no repaint at " << c.at << " ms";
    }
    // The pass that ends the loop still repaints (with progress above 1).
    EXPECT_EQ(run.platform.paints.back().at, 175000u);
    EXPECT_GT(run.state.progress, 1.0f);
}

TEST(PlayerLoop, EscapeAndCloseEndItOtherKeysDoNot) {
    using M = FakePlatform::Message;
    const struct {
        const char* what;
        std::vector<M> messages;
        uint32_t endsAt;
    } cases[] = {
        {"Escape", {{5000, M::Escape}}, 5000},
        {"close", {{7000, M::Close}}, 7000},
        {"other keys", {{1000, M::OtherKey}, {2000, M::OtherKey}}, 175010},
    };
    for (const auto& c : cases) {
        LoopRun run;
        run.platform.messages.assign(c.messages.begin(), c.messages.end());
        run.go();
        EXPECT_EQ(run.endedAt(), c.endsAt) << c.what;
    }
}

TEST(PlayerLoop, PendingMessagesStarveTheRepaint) {
    using M = FakePlatform::Message;
    LoopRun run;
    // 300 messages arrive at 3 s, each taking 10 ms to handle: for those 3 s
    // nothing is repainted and the progress stays where it was.
    for (int i = 0; i < 300; ++i) run.platform.messages.push_back({3000, M::OtherKey});
    run.platform.messages.push_back({3000, M::Escape});
    run.platform.costPerMessage = 10;
    run.go();
    EXPECT_EQ(run.endedAt(), 3000u + 301u * 10u);
    EXPECT_EQ(run.platform.paints.back().at, 2990u);
    EXPECT_EQ(run.state.progress, 2.0f / 174.0f);
}

TEST(PlayerDrag, KeepsTheGrabbedPointUnderTheCursor) {
    using M = FakePlatform::Message;
    LoopRun run;
    run.platform.messages = {
        {100, M::Move, {500, 500}},      // not dragging: nothing moves
        {200, M::LeftDown, {30, 20}},
        {300, M::Move, {530, 420}},
        {400, M::LeftUp},
        {500, M::Move, {600, 600}},      // released: nothing moves
        {600, M::LeftDown, {-5, -3}},    // negative halves, as a captured mouse can give
        {700, M::Move, {100, 100}},
        {800, M::Escape},
    };
    run.go();
    ASSERT_EQ(run.platform.moves.size(), 2u);
    EXPECT_EQ(run.platform.moves[0].x, 500);
    EXPECT_EQ(run.platform.moves[0].y, 400);
    EXPECT_EQ(run.platform.moves[1].x, 105);
    EXPECT_EQ(run.platform.moves[1].y, 103);
}

TEST(PlayerDrag, ReleaseOutsideTheWindowLeavesItDragging) {
    PlayerState state;
    onLeftButtonDown(state, packPoint(10, 10));
    // The button comes up outside: the window gets no message, so it still
    // follows the cursor when the cursor comes back over it.
    Point origin;
    ASSERT_TRUE(onMouseMove(state, {210, 110}, origin));
    EXPECT_EQ(origin.x, 200);
    EXPECT_EQ(origin.y, 100);
}

TEST(PlayerGeometry, WindowCentredByArithmeticShift) {
    const struct {
        int32_t w, h, x, y;
    } cases[] = {{1920, 1080, 760, 476}, {400, 128, 0, 0}, {300, 100, -50, -14}, {301, 101, -50, -14},
                 {1, 1, -200, -64}};
    for (const auto& c : cases) {
        const Point p = windowOrigin(c.w, c.h);
        EXPECT_EQ(p.x, c.x) << c.w;
        EXPECT_EQ(p.y, c.y) << c.h;
    }
}

TEST(PlayerGeometry, PackedPointsSignExtend) {
    EXPECT_EQ(dragOrigin(0xFFFFFFFFu, {0, 0}).x, 1);
    EXPECT_EQ(dragOrigin(0xFFFFFFFFu, {0, 0}).y, 1);
    EXPECT_EQ(dragOrigin(packPoint(0x7FFF, -0x8000), {0, 0}).x, -0x7FFF);
    EXPECT_EQ(dragOrigin(packPoint(0x7FFF, -0x8000), {0, 0}).y, 0x8000);
}

}  // namespace
}  // namespace orvel
