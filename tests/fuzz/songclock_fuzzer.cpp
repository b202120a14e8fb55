// orvel-play's song clock on accepted images and on any time at all: no
// undefined behaviour (a tempo of 0, huge ticks, times that are infinite or
// not numbers), a finite time to the last event, and every bar and beat from
// 1, the beat at most the 255 beats a signature byte can give. The length
// the clock takes from the tracks is held against the sequencer: where the
// song ends within the rendered quarter second, at the sample of its last
// step, and otherwise no earlier than the samples played.
//
// Input: a song image, optionally followed by up to 8 times (little-endian
// doubles, in seconds after the start of playing) and their count as the
// last byte; an input whose end does not read so is an image alone (so the
// song harness's seeds serve). Besides the input's times the clock is asked
// for fixed ones: 0, -0, the smallest and largest doubles, negative,
// infinite and NaN values, the last event and a sweep up to its tail.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "sequencer/SongLength.h"
#include "song/Song.h"
#include "song/SongValidator.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tools/play/SongClock.h"

namespace {

using namespace orvel;

constexpr size_t kMaxTimes = 8;
constexpr int kSweep = 16;
constexpr double kTailSeconds = 3.0;  // what orvel-play plays after the last event
constexpr uint32_t kMaxBeats = 255;

bool accepted(const uint8_t* data, size_t size) {
    std::string error;
    return validateSong(data, size, error);
}

void noteStep(void* context, const SongPlayer& player, const uint8_t*) {
    *static_cast<uint64_t*>(context) = player.samplePosition;
}

void checkAt(const SongClock& clock, double seconds) {
    const BarBeat got = clock.at(seconds);
    if (got.bar < 1 || got.beat < 1 || got.beat > kMaxBeats)
        fuzz::fail("a bar or beat out of range",
                   "at " + std::to_string(seconds) + " s: bar " + std::to_string(got.bar) + " beat " +
                       std::to_string(got.beat));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<double> times;
    size_t imageSize = size;
    const size_t count = data[size - 1];
    if (count >= 1 && count <= kMaxTimes && size > 1 + 8 * count &&
        accepted(data, size - 1 - 8 * count)) {
        imageSize = size - 1 - 8 * count;
        times.resize(count);
        std::memcpy(times.data(), data + imageSize, 8 * count);
    } else if (!accepted(data, size)) {
        return 0;
    }

    SongIndex index{};
    if (!parseSong(data, index)) fuzz::fail("an image validateSong accepted does not parse");
    const SongClock clock(index);
    const double last = clock.lastEventSeconds();
    if (!std::isfinite(last) || last < 0) fuzz::fail("the last event's time", std::to_string(last));

    using Limits = std::numeric_limits<double>;
    for (double t : {0.0, -0.0, Limits::denorm_min(), Limits::min(), -1.0, Limits::max(), -Limits::max(),
                     Limits::infinity(), -Limits::infinity(), Limits::quiet_NaN(), 1e12, last,
                     std::nextafter(last, 0.0), std::nextafter(last, Limits::infinity())})
        checkAt(clock, t);
    for (int i = 0; i <= kSweep; ++i) checkAt(clock, (last + kTailSeconds) * i / kSweep);
    for (double t : times) checkAt(clock, t);

    // The length from the tracks against the sequencer's own steps.
    OfflinePlayer& p = fuzz::player();
    uint64_t lastStep = 0;
    p.player.midiObserver = noteStep;
    p.player.observerContext = &lastStep;
    if (!p.open(data, 1)) fuzz::fail("an image validateSong accepted does not open");
    std::vector<float> buffer(2 * 1024);
    for (uint32_t done = 0; done < fuzz::kRenderFrames && p.player.playing; done += 1024)
        p.render(buffer.data(), 1024);
    const uint64_t end = songEndFrame(index);
    if (!p.player.playing && end != lastStep)
        fuzz::fail("the song's length from its tracks is not where the sequencer ended",
                   std::to_string(end) + " for " + std::to_string(lastStep));
    if (p.player.playing && end < p.player.samplePosition)
        fuzz::fail("the song's length from its tracks ends before the samples the sequencer played",
                   std::to_string(end) + " for " + std::to_string(p.player.samplePosition));
    return 0;
}
