// The plug-in's state while a sound file loads: the host's calls find the
// state's lock free while a file is read or a text compiled, and a request
// made meanwhile (a newer path, the built-in sounds, a saved text, an edit
// seen by the watcher) ends as it would had the calls come one after the
// other. The state's compiler is replaced by one that, inside the first
// request's compile, runs the second request on another thread and waits
// for it before compiling: the order is fixed and nothing depends on speed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <new>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "plugin/Instrument.h"
#include "plugin/SoundState.h"

namespace orvel {

// Looks at the state's lock from outside, as a host's call would meet it.
struct SoundStateProbe {
    static bool lockFree(const SoundState& state) {
        if (!state.lock_.try_lock()) return false;
        state.lock_.unlock();
        return true;
    }
};

namespace {

const std::string kTextA = "[[program]]\nname = \"first\"\n";
const std::string kTextB = "[[program]]\nname = \"second\"\noscVolume1 = 90\n";
const std::string kTextC = "[[program]]\nname = \"third\"\noscVolume1 = 30\n";
const std::string kBroken = "[[program]\n";

// The second request, run on its own thread inside the `atCall`-th compile.
struct During {
    SoundState* state = nullptr;
    int atCall = 1;
    std::function<void(SoundState&)> action;
    int calls = 0;
    bool ran = false, lockFree = false;
    std::string statusSeen;
};

bool compileDuring(void* context, const std::string& path, const std::string& text, SoundSet& sounds,
                   std::string& error) {
    During& d = *static_cast<During*>(context);
    if (++d.calls == d.atCall) {
        std::thread([&d] {
            d.lockFree = SoundStateProbe::lockFree(*d.state);
            if (!d.lockFree) return;  // the calls below would wait for the first request
            d.statusSeen = d.state->value(kStatusKey);
            d.action(*d.state);
            d.ran = true;
        }).join();
    }
    return compileSoundText(path, text, sounds, error);
}

class SoundStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefix_ = ::testing::TempDir() + "orvel-state-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + std::to_string(getpid());
        for (const std::string* text : {&kTextA, &kTextB, &kTextC}) {
            SoundSet sounds;
            std::string error;
            ASSERT_TRUE(compileSoundText("check.toml", *text, sounds, error)) << error;
        }
    }
    void TearDown() override {
        for (const std::string& file : files_) std::remove(file.c_str());
    }
    std::string file(const std::string& name, const std::string& text) {
        const std::string path = prefix_ + "-" + name + ".toml";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        files_.push_back(path);
        return path;
    }

    std::string prefix_;
    std::vector<std::string> files_;
};

TEST_F(SoundStateTest, HostCallsDuringALoadingFindTheLockFreeAndTheNewerRequestWins) {
    const std::string a = file("a", kTextA), b = file("b", kTextB), broken = file("broken", kBroken);
    const std::string missing = prefix_ + "-missing.toml";
    auto restorePath = [](const std::string& path) {
        return [path](SoundState& s) { s.restore(kSoundFileKey, path.c_str()); };
    };
    auto restoreText = [](const std::string& text) {
        return [text](SoundState& s) { s.restore(kSoundTextKey, text.c_str()); };
    };
    const struct {
        const char* name;
        std::function<void(SoundState&)> before;  // made before the hook is set
        std::function<void(SoundState&)> first;
        int atCall;
        std::function<void(SoundState&)> during;
        std::string path, text, status;
        std::string seen = "built-in sounds";  // part of the status the second request sees
    } cases[] = {
        {"a newer path", nullptr, restorePath(a), 1, restorePath(b), b, kTextB, "loaded " + b},
        {"the built-in sounds", nullptr, restorePath(a), 1, restorePath(""), "", "", "built-in sounds"},
        // A file that loads wins over the saved text, whichever ends first.
        {"a saved text while the file loads", nullptr, restorePath(a), 1, restoreText(kTextB), a, kTextA,
         "loaded " + a},
        // The text restored first plays without a path until the file comes.
        {"a saved text while a broken file loads", restoreText(kTextC), restorePath(broken), 1,
         restoreText(kTextB), broken, kTextB, "loaded " + broken, std::string("loaded ") + kNoFileName},
        // The file is missing: the saved text stands in, the newer one.
        {"a saved text while the older one compiles", restoreText(kTextC), restorePath(missing), 1,
         restoreText(kTextB), missing, kTextB, "loaded " + missing, missing},
        // The watcher reloads an edited file while the host names another.
        {"a newer path while the watcher reloads",
         [&](SoundState& s) {
             s.restore(kSoundFileKey, a.c_str());
             std::ofstream(a, std::ios::binary | std::ios::trunc) << kTextC << "\n";
         },
         [](SoundState& s) { s.poll(); }, 1, restorePath(b), b, kTextB, "loaded " + b, "loaded " + a},
        {"the watcher's reload with a look at the state",
         [&](SoundState& s) {
             s.restore(kSoundFileKey, a.c_str());
             std::ofstream(a, std::ios::binary | std::ios::trunc) << kTextC << "\n";
         },
         [](SoundState& s) { s.poll(); }, 1, [](SoundState&) {}, a, kTextC + "\n", "loaded " + a, "loaded " + a},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(a, std::ios::binary | std::ios::trunc) << kTextA;
        auto instrument = std::make_unique<Instrument>();
        SoundState state(*instrument, nullptr);
        if (c.before) c.before(state);
        During during;
        during.state = &state;
        during.atCall = c.atCall;
        during.action = c.during;
        state.setCompiler(compileDuring, &during);
        c.first(state);
        state.setCompiler(nullptr, nullptr);

        EXPECT_TRUE(during.lockFree) << "the lock was held while reading or compiling";
        EXPECT_TRUE(during.ran);
        EXPECT_NE(during.statusSeen.find(c.seen), std::string::npos) << during.statusSeen;
        EXPECT_EQ(state.path(), c.path);
        EXPECT_EQ(instrument->sourceText(), c.text);
        EXPECT_EQ(state.status(), c.status);

        // The state saved now gives a new plug-in the same sounds.
        auto reopened = std::make_unique<Instrument>();
        SoundState restored(*reopened, nullptr);
        restored.restore(kSoundFileKey, state.value(kSoundFileKey).c_str());
        restored.restore(kSoundTextKey, state.value(kSoundTextKey).c_str());
        EXPECT_EQ(reopened->sourceText(), instrument->sourceText());
    }
}

bool compileCounting(void* context, const std::string& path, const std::string& text, SoundSet& sounds,
                     std::string& error);

// A saved text plays without a path, whichever of the two keys the host
// restores first; with both empty the built-in sounds play. A file that
// loads wins over the text; an empty path after a file brings back the text
// restored last.
TEST_F(SoundStateTest, ATextWithoutAPathPlaysInEitherRestoreOrder) {
    const std::string a = file("a", kTextA);
    struct Step {
        const char* key;
        std::string value;
    };
    const std::string noFile = std::string("loaded ") + kNoFileName;
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::string text, path, status;
        std::vector<std::string> names;
    } cases[] = {
        {"text, then no path", {{kSoundTextKey, kTextB}, {kSoundFileKey, ""}}, kTextB, "", noFile, {"second"}},
        {"no path, then text", {{kSoundFileKey, ""}, {kSoundTextKey, kTextB}}, kTextB, "", noFile, {"second"}},
        {"empty text, then no path", {{kSoundTextKey, ""}, {kSoundFileKey, ""}}, "", "", "built-in sounds",
         {"kick", "sub", "bass", "bell", "hats", "snare", "lead", "pad", "arp", "voice"}},
        {"no path, then empty text", {{kSoundFileKey, ""}, {kSoundTextKey, ""}}, "", "", "built-in sounds",
         {"kick", "sub", "bass", "bell", "hats", "snare", "lead", "pad", "arp", "voice"}},
        {"a text, then an empty one", {{kSoundTextKey, kTextB}, {kSoundTextKey, ""}}, "", "", "built-in sounds",
         {"kick", "sub", "bass", "bell", "hats", "snare", "lead", "pad", "arp", "voice"}},
        {"text, then a file", {{kSoundTextKey, kTextB}, {kSoundFileKey, a}}, kTextA, a, "loaded " + a, {"first"}},
        {"a file, then text", {{kSoundFileKey, a}, {kSoundTextKey, kTextB}}, kTextA, a, "loaded " + a, {"first"}},
        {"a file, a text, then no path", {{kSoundFileKey, a}, {kSoundTextKey, kTextC}, {kSoundFileKey, ""}}, kTextC,
         "", noFile, {"third"}},
        {"a broken text without a path", {{kSoundTextKey, kTextB}, {kSoundTextKey, kBroken}}, kTextB, "",
         std::string(kNoFileName) + ":1:1", {"second"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Instrument instrument;
        SoundState state(instrument, nullptr);
        for (const Step& step : c.steps) state.restore(step.key, step.value.c_str());
        EXPECT_EQ(instrument.sourceText(), c.text);
        EXPECT_EQ(state.path(), c.path);
        EXPECT_EQ(state.status().rfind(c.status, 0), 0u) << state.status();
        EXPECT_EQ(state.programNames(), c.names);
        EXPECT_EQ(state.value(kSoundTextKey), c.text) << "what the host saves";
    }

    // A preset: no path and its text, whatever was chosen before.
    Instrument instrument;
    SoundState state(instrument, nullptr);
    state.restore(kSoundFileKey, a.c_str());
    state.playText(kTextC);
    EXPECT_EQ(state.path(), "");
    EXPECT_EQ(instrument.sourceText(), kTextC);
    state.playText("");
    EXPECT_EQ(instrument.sourceText(), "");
    EXPECT_EQ(state.status(), "built-in sounds");
}

// The editor writes the file and restores its path: the new version plays
// at once, and the watcher, which sees the same version, does not load it
// again. The built-in sounds are not offered again while they play.
TEST_F(SoundStateTest, RestoringTheSamePathReloadsAtOnceAndTheWatcherLoadsItOnce) {
    Instrument instrument;
    SoundState state(instrument, nullptr);
    const std::string a = file("a", kTextA);
    state.restore(kSoundFileKey, a.c_str());
    ASSERT_EQ(instrument.sourceText(), kTextA);
    const uint64_t offers = state.offers();
    std::ofstream(a, std::ios::binary | std::ios::trunc) << kTextB;
    state.restore(kSoundFileKey, a.c_str());
    EXPECT_EQ(instrument.sourceText(), kTextB) << "not reloaded at once";
    EXPECT_EQ(state.offers(), offers + 1);
    int compiles = 0;
    state.setCompiler(compileCounting, &compiles);
    state.poll();
    state.poll();
    EXPECT_EQ(compiles, 0) << "the watcher loaded the same version again";
    EXPECT_EQ(state.offers(), offers + 1);

    state.restore(kSoundFileKey, "");
    const uint64_t builtIn = state.offers();
    state.restore(kSoundFileKey, "");
    state.restore(kSoundTextKey, "");
    EXPECT_EQ(state.offers(), builtIn) << "the built-in sounds were offered again";
}

// A path that names something other than a sound file, as a host that
// resolves an empty path against its state file gives: reported with what
// it is, never compiled, and not kept, so that the state names no file
// afterwards and the built-in sounds play, as a reopened project would
// give. A file that is missing keeps its path (the saved text stands in,
// and the watcher loads it when it appears).
bool compileCounting(void* context, const std::string& path, const std::string& text, SoundSet& sounds,
                     std::string& error) {
    ++*static_cast<int*>(context);
    return compileSoundText(path, text, sounds, error);
}

TEST_F(SoundStateTest, APathToSomethingElseIsReportedNeverCompiledAndNotKept) {
    const std::string folder = prefix_ + "-folder";
    std::filesystem::create_directory(folder);
    const std::string fifo = prefix_ + "-fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    files_.push_back(fifo);
    const struct {
        std::string path, says;
    } cases[] = {
        {file("state", "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n\n<>\n\ta pset:Preset .\n"),
         "which no TOML file does"},
        {file("xml", "<?xml version=\"1.0\"?>\n<Session/>\n"), "which no TOML file does"},
        {file("midi", std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14)), "a Standard MIDI File"},
        {file("binary", std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x0e\x0f\x10\x11\x12\x13\x14\x15", 16)),
         "binary data"},
        {folder, "a folder"},
        {fifo, "a device, FIFO or socket"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Instrument instrument;
        SoundState state(instrument, nullptr);
        const std::string sounds = file("sounds", kTextA);
        state.restore(kSoundFileKey, sounds.c_str());
        ASSERT_EQ(instrument.source(), sounds);
        int compiles = 0;
        state.setCompiler(compileCounting, &compiles);
        state.restore(kSoundFileKey, c.path.c_str());
        EXPECT_EQ(compiles, 0) << "compiled";
        EXPECT_EQ(state.status().rfind(c.path + ": not a sound file", 0), 0u) << state.status();
        EXPECT_NE(state.status().find(c.says), std::string::npos) << state.status();
        EXPECT_EQ(state.path(), "");
        EXPECT_EQ(state.value(kSoundFileKey), "");
        EXPECT_EQ(instrument.source(), "") << "not the built-in sounds";
    }
    std::filesystem::remove(folder);

    // Missing: the path stays, and the saved text stands in for it.
    Instrument instrument;
    SoundState state(instrument, nullptr);
    const std::string missing = prefix_ + "-missing.toml";
    state.restore(kSoundTextKey, kTextB.c_str());
    state.restore(kSoundFileKey, missing.c_str());
    EXPECT_EQ(state.path(), missing);
    EXPECT_EQ(instrument.sourceText(), kTextB);
}

// Too little memory (or anything else thrown) while a file or a saved text
// compiles fails that load as a broken file does: restore returns, the
// status says why, the sounds stay, and the next restore loads as usual.
bool compileThrowing(void*, const std::string&, const std::string&, SoundSet&, std::string&) {
    throw std::bad_alloc();
}

TEST_F(SoundStateTest, AnExceptionWhileLoadingIsReportedAndTheStateStaysUsable) {
    Instrument instrument;
    std::vector<std::string> logged;
    static std::vector<std::string>* log = nullptr;
    log = &logged;
    SoundState state(instrument, [](const std::string& error) { log->push_back(error); });
    const std::string a = file("a", kTextA), b = file("b", kTextB);
    state.setCompiler(compileThrowing, nullptr);
    EXPECT_NO_THROW(state.restore(kSoundFileKey, a.c_str()));
    EXPECT_NE(state.status().find("could not be loaded: std::bad_alloc"), std::string::npos) << state.status();
    EXPECT_NO_THROW(state.restore(kSoundTextKey, kTextC.c_str()));
    EXPECT_NE(state.status().find("std::bad_alloc"), std::string::npos) << state.status();
    EXPECT_EQ(instrument.source(), "") << "sounds were taken from a failed load";
    ASSERT_EQ(logged.size(), 2u);
    state.setCompiler(nullptr, nullptr);
    state.restore(kSoundFileKey, b.c_str());
    EXPECT_EQ(state.status(), "loaded " + b);
    EXPECT_EQ(instrument.sourceText(), kTextB);
    log = nullptr;
}

}  // namespace
}  // namespace orvel
