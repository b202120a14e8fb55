/*
 * Maps the sound file's names to byte values and back, and says how each byte is written. A caller
 * turns a byte index into a ByteKind with patchKind or globalKind, then passes that kind to
 * choicesOf for the names it may take; an empty list means a plain number or a flag. Modulation
 * sources have a table of their own, and the groups divide the bytes into titled runs. The tables
 * are constants with static storage, so the spans and views handed out stay valid while the
 * program runs. Static assertions stop the build when a mode list or a group table is out of
 * order.
 */
#include "authoring/sound/SoundNames.h"

#include "base/GlobalParams.h"
#include "base/Modes.h"
#include "base/PatchParams.h"

namespace orvel {

namespace {

namespace P = PatchParam;
namespace G = GlobalParam;

// A mode's name beside the mode it names, so the byte written is the
// engine's own value for it.
template <class Mode>
constexpr Choice named(std::string_view name, Mode mode) {
    // The byte comes from the enumerator itself, so renumbering a mode changes it here too, and
    // inValueOrder then fails if the list no longer runs 0, 1, 2 and on.
    return {name, static_cast<uint8_t>(mode)};
}

using O = OscillatorMode;
using F = FilterMode;
using R = FilterRouting;
using D = DistortionMode;
using W = LfoWave;
using L = LfoPolarity;
using C = CompressorMode;
using S = CompressorStereo;

constexpr Choice kOscModes[] = {named("off", O::off),   named("triangle", O::triangle), named("pulse", O::pulse),
                                named("sine", O::sine), named("noise", O::noise),       named("pm", O::phaseModulated)};
constexpr Choice kFilterModes[] = {named("bypass", F::bypass),     named("lowpass", F::lowPass),
                                   named("bandpass", F::bandPass), named("highpass", F::highPass),
                                   named("notch", F::notch),       named("all", F::all)};
constexpr Choice kRoutings[] = {named("single", R::single), named("serial", R::serial),
                                named("parallel", R::parallel)};
constexpr Choice kDistModes[] = {named("off", D::off),           named("saturate", D::saturate),
                                 named("clip", D::clip),         named("crush", D::crush),
                                 named("reduce", D::reduce),     named("lowpass", D::lowPass),
                                 named("bandpass", D::bandPass), named("highpass", D::highPass),
                                 named("notch", D::notch),       named("all", D::all)};
// LfoWave::flat, the values without a waveform, has no name.
constexpr Choice kLfoWaves[] = {named("saw", W::saw),   named("triangle", W::triangle), named("square", W::square),
                                named("sine", W::sine), named("hold", W::sampleAndHold)};
constexpr Choice kLfoPolarities[] = {named("positive", L::positive), named("negative", L::negative),
                                     named("centred", L::centred)};
// The bytes are plain numbers here, so the assertion below checks their order but cannot tie them
// to the engine's own values.
constexpr Choice kEffectOrders[] = {{"distortionFirst", 0}, {"delayFirst", 1}};
constexpr Choice kCompModes[] = {named("off", C::off), named("peak", C::peak), named("rms", C::rms)};
constexpr Choice kCompStereo[] = {named("linked", S::linked), named("split", S::split)};

// The names are listed in value order from 0, which the reader's messages
// and the parameter reference rely on.
template <size_t N>
constexpr bool inValueOrder(const Choice (&choices)[N]) {
    // A list with the values 0, 1, 3 fails at i = 2. A new name therefore belongs at the position
    // equal to its value.
    for (size_t i = 0; i < N; ++i) {
        if (choices[i].value != i) return false;
    }
    return true;
}
static_assert(inValueOrder(kOscModes) && inValueOrder(kFilterModes) && inValueOrder(kRoutings) &&
              inValueOrder(kDistModes) && inValueOrder(kLfoWaves) && inValueOrder(kLfoPolarities) &&
              inValueOrder(kEffectOrders) && inValueOrder(kCompModes) && inValueOrder(kCompStereo));

// Left out of the order check, because values repeat: 1 is both cc1 and controller1. A lookup by
// name accepts either spelling, while sourceName returns the earlier one, so the controllerN
// entries must stay below the ccN entries.
constexpr Choice kSourceNames[] = {
    {"velocity", ModSource::velocity}, {"cc1", 1}, {"cc2", 2}, {"cc3", 3}, {"cc4", 4},
    {"cc5", 5}, {"cc6", 6}, {"cc7", ModSource::controller7},
    {"envelope1", ModSource::envelope1}, {"envelope2", ModSource::envelope2},
    {"lfo1", ModSource::lfo1}, {"lfo2", ModSource::lfo2}, {"key", ModSource::key},
    {"controller1", 1}, {"controller2", 2}, {"controller3", 3}, {"controller4", 4},
    {"controller5", 5}, {"controller6", 6}, {"controller7", ModSource::controller7},
};

// Only the boundaries are named, so a parameter inserted in the middle of a unit joins that unit's
// group by itself. One inserted just before oscMode2 falls to oscillator 1; if it belongs to the
// next unit, both boundaries have to move.
constexpr Group kPatchGroups[] = {
    {P::pan, P::oscMode1, "pan and transpose"},
    {P::oscMode1, P::oscMode2, "oscillator 1"},
    {P::oscMode2, P::oscMode3, "oscillator 2"},
    {P::oscMode3, P::filterMode1, "oscillator 3"},
    {P::filterMode1, P::filterMode2, "filter 1"},
    {P::filterMode2, P::filterRouting, "filter 2"},
    {P::filterRouting, P::distMode, "filter routing"},
    {P::distMode, P::envAttack1, "distortion"},
    {P::envAttack1, P::envAttack2, "envelope 1"},
    {P::envAttack2, P::lfoWave1, "envelope 2"},
    {P::lfoWave1, P::lfoWave2, "LFO 1"},
    {P::lfoWave2, P::phaseReset, "LFO 2"},
    {P::phaseReset, P::channelVolume, "oscillator phases"},
    {P::channelVolume, P::chDistMode, "channel volume, sends, effect order, bass boost"},
    {P::chDistMode, P::delayMix, "channel distortion"},
    {P::delayMix, P::compMode, "channel delay"},
    {P::compMode, P::polyphony, "channel compressor"},
};

constexpr Group kGlobalGroups[] = {
    {G::reverbDecay, G::delayMix, "reverb"},
    {G::delayMix, G::masterLowCut, "global delay"},
    {G::masterLowCut, G::compMode, "master low and high cut"},
    {G::compMode, G::count, "master compressor"},
};

// The groups cover their bytes in order, without gaps.
template <size_t N>
constexpr bool contiguous(const Group (&groups)[N], int end) {
    // For groups 0..3 and 3..10, next goes 0, 3, 10 and must equal end. A second group starting at
    // 4 leaves a gap and fails, and so does an empty or reversed group.
    int next = 0;
    for (const Group& g : groups) {
        if (g.first != next || g.end <= g.first) return false;
        next = g.end;
    }
    return next == end;
}
// The patch groups stop just before polyphony, which has no group.
static_assert(contiguous(kPatchGroups, kPatchPolyphony));
static_assert(contiguous(kGlobalGroups, kGlobalParamCount));

}  // namespace

std::span<const Choice> choicesOf(ByteKind kind) {
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a ByteKind is added.
    switch (kind) {
        case ByteKind::oscMode: return kOscModes;
        case ByteKind::filterMode: return kFilterModes;
        case ByteKind::routing: return kRoutings;
        case ByteKind::distMode: return kDistModes;
        case ByteKind::lfoWave: return kLfoWaves;
        case ByteKind::lfoPolarity: return kLfoPolarities;
        case ByteKind::effectOrder: return kEffectOrders;
        case ByteKind::compMode: return kCompModes;
        case ByteKind::compStereo: return kCompStereo;
        case ByteKind::number:
        case ByteKind::flag: break;
    }
    return {};
}

ByteKind patchKind(int byte) {
    // A byte not listed counts as a number. A new mode or flag parameter needs a case here, or the
    // reader refuses its names or its true and false.
    switch (byte) {
        case P::oscMode1:
        case P::oscMode2:
        case P::oscMode3: return ByteKind::oscMode;
        case P::oscRing1:
        case P::oscRing2:
        case P::oscRing3:
        case P::lfoKeySync1:
        case P::lfoKeySync2:
        case P::lfoOneShot1:
        case P::lfoOneShot2:
        case P::phaseReset:
        case P::compAutoGain: return ByteKind::flag;
        case P::filterMode1:
        case P::filterMode2: return ByteKind::filterMode;
        case P::filterRouting: return ByteKind::routing;
        case P::distMode:
        case P::chDistMode: return ByteKind::distMode;
        case P::lfoWave1:
        case P::lfoWave2: return ByteKind::lfoWave;
        case P::lfoPolarity1:
        case P::lfoPolarity2: return ByteKind::lfoPolarity;
        case P::effectOrder: return ByteKind::effectOrder;
        case P::compMode: return ByteKind::compMode;
        case P::compStereo: return ByteKind::compStereo;
        default: return ByteKind::number;
    }
}

// Takes GlobalParam indices, which are numbered apart from PatchParam's. The compressor kinds are
// shared with patches, so both use the same names.
ByteKind globalKind(int byte) {
    switch (byte) {
        case G::compMode: return ByteKind::compMode;
        case G::compStereo: return ByteKind::compStereo;
        case G::compAutoGain: return ByteKind::flag;
        default: return ByteKind::number;
    }
}

std::span<const Choice> sourceNames() { return kSourceNames; }

std::string_view sourceName(uint8_t source) {
    for (const Choice& c : kSourceNames)
        if (c.value == source) return c.name;  // the first match: ccN before controllerN
    return {};
}

std::span<const Group> patchGroups() { return kPatchGroups; }
std::span<const Group> globalGroups() { return kGlobalGroups; }

std::vector<std::string_view> namesOf(std::span<const Choice> choices) {
    std::vector<std::string_view> names;
    for (const Choice& c : choices) names.push_back(c.name);
    return names;
}

std::string joined(const std::vector<std::string_view>& names) {
    std::string out;
    for (std::string_view n : names) {
        // The separator goes before each name but the first, so an empty list gives an empty
        // string.
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

}  // namespace orvel
