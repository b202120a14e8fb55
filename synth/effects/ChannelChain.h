// The order of a channel's effect chain, stated once: the scalar chain
// (Channel::process) and the lane chain, which runs each unit over every
// sounding channel before the next, both follow it. The sends and the mix
// (Channel::addOutputs) come after the last unit.
#pragma once

#include <cstdint>

namespace orvel {

enum class ChannelUnit : uint8_t { compressor, bassBoost, distortion, modDelay };
constexpr int kChannelUnitKinds = 4;

constexpr int kChannelChainLength = 4;

struct ChannelChain {
    ChannelUnit units[kChannelChainLength];
};

// The units in the order they run on a channel's samples: compressor, bass
// boost, then distortion and modulated delay in the order effectOrder asks
// (0: distortion before the delay, otherwise the delay first).
constexpr ChannelChain channelChain(int32_t effectOrder) {
    using U = ChannelUnit;
    return effectOrder == 0 ? ChannelChain{{U::compressor, U::bassBoost, U::distortion, U::modDelay}}
                            : ChannelChain{{U::compressor, U::bassBoost, U::modDelay, U::distortion}};
}

}  // namespace orvel
