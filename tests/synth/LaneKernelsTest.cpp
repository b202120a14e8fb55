#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/SimdPath.h"
#include "synth/LaneKernels.h"
#include "tests/support/Fixtures.h"
#include "tests/support/SongFixtures.h"

namespace orvel {
namespace {

// The engine takes the process's path when it is initialised and keeps its
// kernels while the process's path changes; a system reset initialises it
// again and so takes the path active then.
TEST(LaneKernels, TheEngineKeepsThePathOfItsInit) {
    const SongWriter song = testing::everyUnitSong();
    const SimdPath previous = activeSimdPath();
    const SimdPath paths[] = {SimdPath::scalar, SimdPath::sse2, SimdPath::avx2};
    for (const SimdPath path : paths) {
        if (static_cast<int>(path) > static_cast<int>(widestSimdPath())) continue;
        useSimdPath(path);
        testing::EngineFixture engine(song.patches);
        ASSERT_TRUE(engine.accepted);
        engine.midi({0x90, 60, 100});
        for (const SimdPath other : paths) {
            if (static_cast<int>(other) > static_cast<int>(widestSimdPath())) continue;
            useSimdPath(other);
            engine.render(300);
            EXPECT_EQ(engine.synth->pathKernels, &laneKernels(path))
                << "initialised on " << simdPathName(path) << ", then " << simdPathName(other);
        }
        useSimdPath(SimdPath::scalar);
        engine.midi({0xFF});
        EXPECT_EQ(engine.synth->pathKernels->path, SimdPath::scalar) << "reset after " << simdPathName(path);
    }
    useSimdPath(previous);
}

// Each table belongs to its path, and only the scalar one leaves the units
// their own code.
TEST(LaneKernels, EachTableNamesItsPathAndGivesEveryKernel) {
    for (const SimdPath path : {SimdPath::scalar, SimdPath::sse2, SimdPath::avx2}) {
        if (static_cast<int>(path) > static_cast<int>(widestSimdPath())) continue;
        const LaneKernels& k = laneKernels(path);
        SCOPED_TRACE(simdPathName(path));
        EXPECT_EQ(k.path, path);
        EXPECT_EQ(k.voiceLanes, path == SimdPath::avx2 ? 8 : path == SimdPath::sse2 ? 4 : 1);
        EXPECT_TRUE(k.renderVoices && k.addPanned && k.compressChannels && k.boostChannels && k.delayChannels &&
                    k.delayGlobal && k.addOutputs);
        const bool scalar = path == SimdPath::scalar;
        EXPECT_EQ(k.shapeValues == nullptr, scalar);
        EXPECT_EQ(k.reverbSides == nullptr, scalar);
        EXPECT_EQ(k.renderSpeech == nullptr, scalar);
    }
}

}  // namespace
}  // namespace orvel
