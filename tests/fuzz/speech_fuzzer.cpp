// The speech text reader on arbitrary texts: the reader and the resonators
// under arbitrary values of controllers 4 (text and step length) and 5
// (formant scale), ticked and rendered for a bounded number of frames, with
// every marker released by its note; the output must stay finite.
//
// Input: four bytes of controller values (4 and 5 at the start, 4 and 5
// again halfway, each byte minus 64 so that values outside 0..127 occur
// too), then up to 64 texts separated by zero bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "speech/SpeechSynth.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

constexpr uint32_t kFrame = 128;   // samples per engine frame
constexpr int kFrames = 400;       // engine frames per input

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvel;
    if (size < 4) return 0;
    static const std::unique_ptr<SpeechSynth> synth = std::make_unique<SpeechSynth>();
    SpeechSynth& s = *synth;

    // The texts, each ending with its zero byte (the last one too).
    std::vector<char> storage(data + 4, data + size);
    storage.push_back('\0');
    const char* texts[kSpeechTextSlots] = {};
    int count = 0;
    for (size_t start = 0; start < storage.size() && count < kSpeechTextSlots;) {
        texts[count++] = storage.data() + start;
        start += std::strlen(storage.data() + start) + 1;
    }

    s.setSampleRate(44100);
    s.init();
    s.setTexts(texts);
    s.controlChange(4, int32_t{data[0]} - 64);
    s.controlChange(5, int32_t{data[1]} - 64);

    float buffer[2 * kFrame];
    uint32_t phase = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        if (frame == kFrames / 2) {
            s.controlChange(4, int32_t{data[2]} - 64);
            s.controlChange(5, int32_t{data[3]} - 64);
        }
        s.tick();
        if (s.waitNoteOn) s.noteOn();
        else if (s.waitNoteOff) s.noteOff();
        // A saw as the voice signal that the resonators filter.
        for (uint32_t i = 0; i < kFrame; ++i, phase += 0x01000000u) {
            buffer[2 * i] = static_cast<float>(static_cast<int32_t>(phase)) * 4.656613e-10f;
            buffer[2 * i + 1] = 0.0f;
        }
        s.render(buffer, kFrame);
        for (float v : buffer)
            if (!std::isfinite(v)) fuzz::fail("speech renders a value that is not finite",
                                              "frame " + std::to_string(frame));
    }
    return 0;
}
