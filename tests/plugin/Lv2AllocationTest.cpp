// The LV2 plug-in in the lilv host allocates nothing on the thread that runs
// it: while it plays a golden song in blocks of several sizes, and while its
// sound file is edited and reloaded during playback. The global allocation
// functions of this test program count what that thread allocates inside
// the host's run call (a program of its own, since it replaces them; the
// plug-in's module uses them too, which a count during a state restore
// shows).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/plugin/GoldenEvents.h"
#include "tests/plugin/Lv2Host.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Golden.h"

namespace orvel {
namespace {

using testing::Lv2Host;
using testing::readWhole;
using testing::TimedMessage;
using testing::writeWhole;

constexpr int kRate = 44100;

void countDuring(bool on) { testing::countAllocationsHere = on; }

class Lv2AllocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ORVEL_GOLDEN_DIRECTORY_OR_END(dir_);
        std::vector<uint8_t> first, second;
        ASSERT_TRUE(testing::readFile(dir_ + "/song_block.bin", first));
        ASSERT_TRUE(testing::readFile(dir_ + "/channel_chain.bin", second));
        const std::string stem = std::string("orvel-lv2-allocation-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        path_ = testing::temporaryPath(stem + ".toml");
        const std::string other = testing::temporaryPath(stem + "-other.toml");
        ASSERT_TRUE(testing::writeSoundFile(first, path_));
        ASSERT_TRUE(testing::writeSoundFile(second, other));
        textA_ = readWhole(path_);
        textB_ = readWhole(other);
        std::remove(other.c_str());
        ASSERT_NE(textA_, textB_);
        frames_ = 4 * kRate;
        messages_ = testing::songMessages(first, frames_);
        ASSERT_FALSE(messages_.empty());
        testing::countedAllocations = 0;
    }

    void TearDown() override {
        if (!path_.empty()) std::remove(path_.c_str());
    }

    // A host with the sound file loaded, counting on its run thread.
    void open(Lv2Host& host) {
        ASSERT_TRUE(host.found()) << "no " << testing::kLv2PluginUri << " in " << ORVEL_LV2_BUNDLE;
        ASSERT_TRUE(host.instantiate(kRate));
        ASSERT_TRUE(host.restoreSoundFile(path_));
        host.aroundRun = countDuring;
        host.activate();
    }

    std::string dir_, path_, textA_, textB_;
    uint32_t frames_ = 0;
    std::vector<TimedMessage> messages_;
};

TEST_F(Lv2AllocationTest, PlayingASongAllocatesNothingInRun) {
    for (const uint32_t block : {1u, 64u, 480u, 4096u}) {
        testing::countedAllocations = 0;
        Lv2Host host;
        open(host);
        if (HasFatalFailure()) return;
        std::vector<float> out;
        size_t next = 0;
        for (uint64_t done = 0; done < frames_; done += block) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(block, frames_ - done));
            ASSERT_TRUE(host.run(done, n, messages_, next, out));
        }
        EXPECT_EQ(testing::countedAllocations.load(), 0) << "allocations in run, blocks of " << block;
        EXPECT_EQ(out.size(), 2u * frames_);
    }
}

// The counter sees what the plug-in's module allocates: a state restore
// reads and compiles the sound file inside the module.
TEST_F(Lv2AllocationTest, CounterSeesThePluginsAllocations) {
    Lv2Host host;
    ASSERT_TRUE(host.found());
    ASSERT_TRUE(host.instantiate(kRate));
    host.aroundStateRestore = countDuring;
    ASSERT_TRUE(host.restoreSoundFile(path_));
    EXPECT_GT(testing::countedAllocations.load(), 0) << "the restore allocated nothing that the counter saw";
}

// The sound file is edited twice while the host plays on: each edit is
// taken between two blocks, heard, and allocates nothing in run; no block
// is refused or cut short.
TEST_F(Lv2AllocationTest, ReloadsDuringPlaybackAllocateNothingInRun) {
    constexpr uint32_t kBlock = 256;
    std::vector<float> unchanged, edited;
    {
        Lv2Host host;
        open(host);
        if (HasFatalFailure()) return;
        size_t next = 0;
        for (uint64_t done = 0; done < frames_; done += kBlock) ASSERT_TRUE(host.run(done, kBlock, messages_, next, unchanged));
    }
    testing::countedAllocations = 0;
    const struct Edit {
        uint64_t at;
        const std::string* text;
    } edits[] = {{frames_ / 4, &textB_}, {frames_ / 2, &textA_}};
    uint64_t writtenAt[2] = {0, 0}, takenAt[2] = {0, 0};
    {
        Lv2Host host;
        open(host);
        if (HasFatalFailure()) return;
        size_t next = 0;
        int pending = 0;
        for (uint64_t done = 0; done < frames_; done += kBlock) {
            if (pending < 2 && done >= edits[pending].at) {
                writeWhole(path_, *edits[pending].text);
                writtenAt[pending] = done;
                // The host plays on (in real time) until the plug-in has taken the new text.
                for (int tries = 0; host.stateProperty("soundText") != *edits[pending].text; ++tries) {
                    ASSERT_LT(tries, 200) << "edit " << pending << " was never taken";
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    ASSERT_TRUE(host.run(done, kBlock, messages_, next, edited));
                    done += kBlock;
                }
                takenAt[pending++] = done;
            }
            ASSERT_TRUE(host.run(done, kBlock, messages_, next, edited));
        }
        // The status names the file (and, for this song, what the output guard held).
        EXPECT_EQ(host.stateProperty("status").rfind("loaded " + path_, 0), 0u) << host.stateProperty("status");
    }
    EXPECT_EQ(testing::countedAllocations.load(), 0) << "allocations in run across the reloads";
    ASSERT_EQ(edited.size(), unchanged.size()) << "a block was lost";
    // Up to the first edit the same; the new sounds are heard.
    const size_t first = 2 * writtenAt[0];
    EXPECT_TRUE(std::equal(edited.begin(), edited.begin() + first, unchanged.begin()));
    EXPECT_FALSE(std::equal(edited.begin() + first, edited.begin() + 2 * takenAt[1], unchanged.begin() + first))
        << "the first edit was not heard";
    // The counter works on this thread.
    testing::countAllocationsHere = true;
    auto probe = std::make_unique<int>(1);
    testing::countAllocationsHere = false;
    EXPECT_EQ(testing::countedAllocations.load(), 1);
}

}  // namespace
}  // namespace orvel
