/*
 * Reads patch records in place from the bank's bytes and turns them into float parameters for
 * voices and channels. The bank is not copied, so it must outlive the map. find checks that a
 * record fits, and the evaluate functions then read it without checks of their own, so they need a
 * pointer that find returned. Both walk the same modulation entries, and each skips the
 * destinations of the other level.
 */
#include "synth/Patch.h"

#include "base/ByteOrder.h"
#include "base/EngineMath.h"

namespace orvel {

void PatchMap::attach(const uint8_t* bank, uint32_t bankSize) {
    data = bank;
    size = bank ? bankSize : 0;
    // Entries are read while the read position lies below the smallest
    // offset seen so far: that is where the first record starts.
    uint32_t smallest = size;
    uint32_t count = 0;
    // With offsets 12, 40 and 80 the loop stops at count 3, since 4 * 3 is no longer below 12. A
    // null bank has size 0 and yields no programs.
    while (4u * count + 4u <= size && 4u * count < smallest) {
        const uint32_t offset = readU32(data + 4u * count);
        if (offset < smallest) smallest = offset;
        ++count;
    }
    programCount = count;
}

const uint8_t* PatchMap::find(uint32_t program) const {
    if (program >= programCount) return nullptr;
    // Held in 64 bits so that adding the record size to a large offset cannot wrap past the
    // checks.
    const uint64_t offset = readU32(data + 4u * program);
    if (offset + kPatchFixedSize > size) return nullptr;
    const uint8_t* patch = data + offset;
    // The entry count lies in the fixed part, so it may be read only after the check above.
    if (offset + kPatchFixedSize + kModEntrySize * patch[kPatchModCount] > size) return nullptr;
    return patch;
}

namespace {
// Amount 64 gives 0, 0 gives -1 and 128 gives 1.
inline float depthOf(uint8_t amount) {
    return static_cast<float>(static_cast<int32_t>(amount) - 64) / 64.0f;
}
}  // namespace

void evaluateVoiceParams(const uint8_t* patch, const uint8_t* controls,
                         const VoiceSources& sources, float* params) {
    for (int i = 0; i < kVoiceParamCount; ++i) params[i] = static_cast<float>(patch[i]);
    const int count = patch[kPatchModCount];
    const uint8_t* entry = patch + kPatchFixedSize;
    for (int k = 0; k < count; ++k, entry += kModEntrySize) {
        const uint8_t destination = entry[2];
        if (destination >= kVoiceParamCount) continue;  // channel level, or nothing
        const uint8_t source = entry[0];
        float value;
        switch (source) {
            case ModSource::velocity: value = sources.velocity; break;
            case 1: case 2: case 3: case 4: case 5: case 6: case 7:
                value = static_cast<float>(controls[source]);  // controllers 1..7
                break;
            case ModSource::envelope1: value = sources.envelope1; break;
            case ModSource::envelope2: value = sources.envelope2; break;
            case ModSource::lfo1: value = sources.lfo1; break;
            case ModSource::lfo2: value = sources.lfo2; break;
            default: value = static_cast<float>(sources.key - 48) * 2.0f; break;
        }
        // Clamping at each entry makes their order matter: 100 raised by 60 stops at 128, and
        // lowering it by 60 then gives 68, not 100.
        params[destination] = clampParameter(params[destination] + value * depthOf(entry[1]));
    }
}

void evaluateChannelParams(const uint8_t* patch, const uint8_t* controls,
                           float reverbSendLevel, float* params) {
    for (int i = 0; i < kChannelParamCount; ++i)
        params[i] = static_cast<float>(patch[kVoiceParamCount + i]);
    const int count = patch[kPatchModCount];
    const uint8_t* entry = patch + kPatchFixedSize;
    for (int k = 0; k < count; ++k, entry += kModEntrySize) {
        const int destination = entry[2] - kVoiceParamCount;
        if (destination < 0 || destination >= kChannelParamCount) continue;
        const uint8_t source = entry[0];
        // Also keeps the index into the 8-byte controls record in range.
        if (source >= ModSource::envelope1) continue;  // no envelopes, LFOs or key here
        const float value =
            source == ModSource::velocity ? reverbSendLevel : static_cast<float>(controls[source]);
        params[destination] = clampParameter(params[destination] + value * depthOf(entry[1]));
    }
}

}  // namespace orvel
