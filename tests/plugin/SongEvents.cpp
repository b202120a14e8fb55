// The helpers of the plug-in's host tests that need neither GoogleTest nor
// the native tools, so that the Windows build's host check shares them.
#include "tests/plugin/GoldenEvents.h"

#include <algorithm>
#include <fstream>
#include <memory>

#include "authoring/SongWriter.h"
#include "authoring/SoundText.h"
#include "sequencer/OfflinePlayer.h"
#include "synth/Synth.h"

namespace orvel::testing {

// Splits at status bytes and keeps the last one, so data bytes without their own status reuse it:
// 0x90 60 100 64 90 gives two messages, each starting with 0x90 and stamped with the same
// position.
void splitBuffer(const uint8_t* buffer, uint64_t position, std::vector<TimedMessage>& out) {
    uint8_t status = 0;
    for (const uint8_t* p = buffer; *p != kMidiBufferEnd;) {
        if (*p & 0x80) status = *p++;
        const int kind = status >> 4;
        const int length = (kind == 0xC || kind == 0xD) ? 1 : 2;
        TimedMessage message{position, {status}};
        // The end mark is checked before each data byte, so a message cut short is kept with fewer
        // bytes.
        for (int i = 0; i < length && *p != kMidiBufferEnd; ++i) message.bytes.push_back(*p++);
        out.push_back(std::move(message));
    }
}

namespace {
void recordMessages(void* context, const SongPlayer& player, const uint8_t* buffer) {
    splitBuffer(buffer, player.samplePosition, *static_cast<std::vector<TimedMessage>*>(context));
}
}  // namespace

std::vector<TimedMessage> songMessages(const std::vector<uint8_t>& image, uint32_t frames) {
    // The observer writes here through a raw pointer, so the list must outlive the player.
    std::vector<TimedMessage> messages;
    auto offline = std::make_unique<OfflinePlayer>();
    offline->player.midiObserver = recordMessages;
    offline->player.observerContext = &messages;
    if (!offline->open(image.data(), 0)) return messages;
    std::vector<float> scratch(2 * 4096);
    for (uint32_t done = 0; done < frames;) {
        // The last block is shorter: 220500 frames make 53 full blocks and one of 3412.
        const uint32_t n = std::min<uint32_t>(4096, frames - done);
        offline->render(scratch.data(), n);
        done += n;
    }
    return messages;
}

bool writeSoundFile(const std::vector<uint8_t>& image, const std::string& path) {
    const SongWriter song = SongWriter::fromImage(image.data(), image.size());
    std::ofstream out(path);
    out << writeSounds(song);
    // A failed open shows here too, since the stream stays failed.
    return static_cast<bool>(out);
}

}  // namespace orvel::testing
