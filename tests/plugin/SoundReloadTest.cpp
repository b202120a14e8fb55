// The plug-in follows its sound file while it plays: an edit is heard without
// a dropped block, a file that does not compile keeps the previous sounds and
// says why, and the saved state carries the text. Nothing is allocated on
// the processing thread meanwhile: the global allocation functions of this
// test program count what that thread allocates while a window is open (a
// program of its own, since it replaces them; the loading thread is not
// counted).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>
#include <unistd.h>

#include "tests/plugin/ClapHost.h"
#include "tests/plugin/GoldenEvents.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Golden.h"


namespace orvel {
namespace {

using testing::ClapHost;
using testing::readWhole;
using testing::TimedMessage;
using testing::writeWhole;

constexpr int kRate = 44100;
constexpr uint32_t kBlock = 480;

class SoundReloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ORVEL_GOLDEN_DIRECTORY_OR_END(dir_);
        std::vector<uint8_t> first, second;
        ASSERT_TRUE(testing::readFile(dir_ + "/voice_basics.bin", first));
        ASSERT_TRUE(testing::readFile(dir_ + "/channel_chain.bin", second));
        // Files of this test alone: ctest runs the tests side by side.
        const std::string prefix = ::testing::TempDir() + "orvel-reload-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                                   std::to_string(getpid());
        const std::string a = prefix + "-a.toml";
        const std::string b = prefix + "-b.toml";
        files_ = {a, b};
        ASSERT_TRUE(testing::writeSoundFile(first, a));
        ASSERT_TRUE(testing::writeSoundFile(second, b));
        textA_ = readWhole(a);
        textB_ = readWhole(b);
        ASSERT_NE(textA_, textB_);
        path_ = prefix + ".toml";
        files_.push_back(path_);
        writeWhole(path_, textA_);
        frames_ = 5 * kRate;
        messages_ = testing::songMessages(first, frames_);
        ASSERT_FALSE(messages_.empty());
    }

    // Plays the song in blocks; after `editAt` frames writes `edit` to the
    // sound file and, processing on, waits (up to a few seconds of wall
    // time) until the saved state shows `until`, then plays on to the end.
    void play(ClapHost& host, std::vector<float>& out, uint64_t editAt, const std::string& edit,
              const std::string& stateKey, const std::string& until) {
        host.aroundProcess = [](bool on) { testing::countAllocationsHere = on; };
        ASSERT_TRUE(host.activate(kRate));
        size_t next = 0;
        bool edited = false, seen = until.empty();
        for (uint64_t done = 0; done < frames_;) {
            if (!edited && done >= editAt && !edit.empty()) {
                writeWhole(path_, edit);
                edited = true;
            }
            if (edited && !seen) {
                for (int tries = 0; tries < 100 && !seen; ++tries) {
                    std::vector<uint8_t> state;
                    ASSERT_TRUE(host.saveState(state));
                    seen = testing::stateValue(state, stateKey).find(until) != std::string::npos;
                    if (!seen) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(30));
                        // The host keeps processing while it waits.
                        const bool ok = host.process(done, kBlock, messages_, next, out);
                        ASSERT_TRUE(ok) << "a block was refused";
                        done += kBlock;
                    }
                }
                ASSERT_TRUE(seen) << "the state never showed '" << until << "' under " << stateKey;
            }
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kBlock, frames_ - done));
            const bool ok = host.process(done, n, messages_, next, out);
            ASSERT_TRUE(ok) << "a block was refused";
            done += n;
        }
        out.resize(2 * frames_);
    }

    void TearDown() override {
        for (const std::string& file : files_) std::remove(file.c_str());
    }

    std::vector<std::string> files_;
    std::string dir_, path_, textA_, textB_;
    uint32_t frames_ = 0;
    std::vector<TimedMessage> messages_;
};

TEST_F(SoundReloadTest, AnEditIsHeardWithoutAllocatingOnTheAudioThread) {
    std::vector<float> unchanged, edited;
    {
        ClapHost host;
        ASSERT_TRUE(host.ready());
        ASSERT_TRUE(host.loadState(testing::stateNaming(path_)));
        play(host, unchanged, frames_, "", "", "");
        if (HasFatalFailure()) return;
    }
    testing::countedAllocations = 0;
    {
        ClapHost host;
        ASSERT_TRUE(host.ready());
        ASSERT_TRUE(host.loadState(testing::stateNaming(path_)));
        play(host, edited, frames_ / 4, textB_, "soundText", textB_);
        if (HasFatalFailure()) return;
        std::vector<uint8_t> state;
        ASSERT_TRUE(host.saveState(state));
        EXPECT_EQ(testing::stateValue(state, "soundText"), textB_) << "the saved text is the edited file's";
        EXPECT_EQ(testing::stateValue(state, "sounds"), path_);
    }
    EXPECT_EQ(testing::countedAllocations.load(), 0) << "allocations on the processing thread";
    ASSERT_EQ(edited.size(), unchanged.size());
    // The first quarter is the same; afterwards the new sounds are heard.
    const size_t quarter = 2 * (frames_ / 4);
    EXPECT_TRUE(std::equal(edited.begin(), edited.begin() + quarter, unchanged.begin()));
    EXPECT_FALSE(std::equal(edited.begin() + quarter, edited.end(), unchanged.begin() + quarter))
        << "the edit was not heard";
    // The counter works: an allocation on this thread in the window is seen.
    testing::countAllocationsHere = true;
    auto probe = std::make_unique<int>(1);
    testing::countAllocationsHere = false;
    EXPECT_EQ(testing::countedAllocations.load(), 1);
}

TEST_F(SoundReloadTest, ABrokenFileKeepsThePreviousSoundsAndSaysWhy) {
    struct Case {
        const char* what;
        std::string text;
        const char* error;  // part of the status
    };
    const Case cases[] = {
        {"not TOML", "[[program]\noscMode1 = ", ".toml:1:"},
        {"unknown name", "[[program]]\noscModeOne = \"pulse\"\n", "oscModeOne"},
        {"value out of range", "[[program]]\noscVolume1 = 999\n", ".toml:2:"},
    };
    std::vector<float> unchanged;
    {
        ClapHost host;
        ASSERT_TRUE(host.ready());
        ASSERT_TRUE(host.loadState(testing::stateNaming(path_)));
        play(host, unchanged, frames_, "", "", "");
        if (HasFatalFailure()) return;
    }
    for (const Case& c : cases) {
        writeWhole(path_, textA_);
        std::vector<float> broken;
        ClapHost host;
        ASSERT_TRUE(host.ready());
        ASSERT_TRUE(host.loadState(testing::stateNaming(path_)));
        play(host, broken, frames_ / 3, c.text, "status", c.error);
        if (HasFatalFailure()) return;
        std::vector<uint8_t> state;
        ASSERT_TRUE(host.saveState(state));
        EXPECT_EQ(testing::stateValue(state, "soundText"), textA_) << c.what << ": the previous text is kept";
        EXPECT_TRUE(broken == unchanged) << c.what << ": the output changed";
    }
}

// A project reopened where its sound file is gone plays the saved text.
TEST_F(SoundReloadTest, SavedTextStandsInForAMissingFile) {
    std::vector<uint8_t> saved;
    std::vector<float> first, second;
    {
        ClapHost host;
        ASSERT_TRUE(host.ready());
        ASSERT_TRUE(host.loadState(testing::stateNaming(path_)));
        ASSERT_TRUE(host.saveState(saved));
        play(host, first, frames_, "", "", "");
        if (HasFatalFailure()) return;
    }
    ASSERT_EQ(std::remove(path_.c_str()), 0);
    {
        ClapHost host;
        ASSERT_TRUE(host.ready());
        ASSERT_TRUE(host.loadState(saved));
        play(host, second, frames_, "", "", "");
        if (HasFatalFailure()) return;
    }
    EXPECT_TRUE(first == second) << "the saved text did not give the same sounds";
}

}  // namespace
}  // namespace orvel
