// The Linux output end to end: a short song played in real time through the
// ring and an SDL device whose `disk` driver writes what it plays into a
// file. After the ring's first, silent lap and the silence rendered before
// play began, the file must hold exactly what orvel-render renders for the
// same song and seed, to the last byte captured.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioOutput.h"
#include "sequencer/SongPlayer.h"
#include "synth/Synth.h"
#include "tests/support/Fixtures.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSeed = 5;
constexpr double kBytesPerSecond = 44100.0 * 4;
constexpr double kCapturedSeconds = 2.0;  // of the song, after play began

// Eight short notes, about 1.6 s, then their release; a pulse with some
// noise, whose generator starts from the seed.
std::vector<uint8_t> shortSong() {
    SongWriter w;
    w.timeDivision = 96;
    w.addTempo(0, 400000);  // 150 quarter notes a minute: an eighth is 0.2 s
    w.globals = testing::cleanGlobals();
    SongWriter::PatchRecord patch = testing::plainPatch();
    patch.bytes[PatchParam::oscMode1 + kOscParamStride] = 4;  // oscillator 2: noise
    patch.bytes[PatchParam::oscVolume1 + kOscParamStride] = 40;
    w.addPatch(patch);
    w.program(0, 0, 0);
    const uint8_t keys[] = {48, 55, 60, 64, 67, 72, 67, 64};
    for (uint32_t i = 0; i < 8; ++i) {
        w.note(0, 48 * i, keys[i], 100);
        w.noteOff(0, 48 * i + 40, keys[i]);
    }
    return w.build();
}

std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Playback {
    Synth synth;
    SongPlayer player;
    AudioOutput output;
};

TEST(SdlDevice, PlaysWhatTheOfflineRendererRenders) {
    const fs::path renderer = fs::read_symlink("/proc/self/exe").parent_path() / "orvel-render";
    if (!fs::exists(renderer)) GTEST_SKIP() << renderer << " is not built";
    char name[] = "/tmp/orvel-audio-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const fs::path dir = name;
    const fs::path songFile = dir / "song.bin", captured = dir / "played.raw",
                   rendered = dir / "rendered.wav";
    const std::vector<uint8_t> image = shortSong();
    std::ofstream(songFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), image.size());

    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", captured.c_str(), 1);
    auto playback = std::make_unique<Playback>();
    playback->synth.timestamps.reproducible = 1;
    playback->synth.timestamps.seed = kSeed;
    playback->player.synth = &playback->synth;
    ASSERT_TRUE(playback->player.open(image.data()));
    AudioOutput& output = playback->output;
    ASSERT_TRUE(output.open(SongPlayer::renderCallback, &playback->player, nullptr)) << output.failure;

    // Silence is rendered until play; then the song, started between fills.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const int32_t start = output.betweenFills([](void* player) { static_cast<SongPlayer*>(player)->play(); },
                                              &playback->player);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (output.playPosition() - start < kCapturedSeconds * kBytesPerSecond &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    output.close();
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");

    const std::vector<uint8_t> played = readBytes(captured);
    // The device may play a buffer or two of its own silence before the ring
    // starts; everything after that came from the ring.
    const uint64_t fromRing = output.device.bytesPlayed.load();
    ASSERT_GE(played.size(), fromRing);
    const size_t ringStart = played.size() - fromRing;
    ASSERT_GE(fromRing, kRingBytes + static_cast<uint64_t>(start) + kCapturedSeconds * kBytesPerSecond)
        << "the device played too little before the deadline";

    const std::string command = renderer.string() + " --song " + songFile.string() + " --samples " +
                                std::to_string(played.size() / 4) + " --seed " + std::to_string(kSeed) +
                                " --format pcm16 " + rendered.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<uint8_t> wav = readBytes(rendered);
    ASSERT_GT(wav.size(), 44u);
    const std::vector<uint8_t> song(wav.begin() + 44, wav.end());

    // Where the song begins in the file, found by matching the first sound.
    auto firstSound = [](const std::vector<uint8_t>& bytes, size_t from) {
        while (from < bytes.size() && bytes[from] == 0) ++from;
        return from;
    };
    const size_t songSound = firstSound(song, 0);
    ASSERT_LT(songSound, song.size()) << "the render is silent";
    const size_t playedSound = firstSound(played, ringStart);
    ASSERT_GE(playedSound, ringStart + kRingBytes + songSound) << "sound within the first lap of the ring";
    const size_t songStart = playedSound - songSound;
    // The silence before the song is the first lap and what was rendered
    // before play, as betweenFills foretold.
    EXPECT_EQ(songStart - ringStart - kRingBytes, static_cast<size_t>(start));
    EXPECT_EQ(songStart % 32, ringStart % 32) << "the song starts inside a fill";

    const size_t length = played.size() - songStart;
    ASSERT_LE(length, song.size());
    size_t mismatch = length;
    for (size_t i = 0; i < length; ++i)
        if (played[songStart + i] != song[i]) {
            mismatch = i;
            break;
        }
    EXPECT_EQ(mismatch, length) << "the played stream differs from the render at sample " << mismatch / 4
                                << " of " << length / 4;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace orvel
