// The engine as an instrument: MIDI from a host on all 16 channels, rendered
// in blocks of any size, every message taking effect at its sample offset;
// the sounds (programs, globals, speech texts) come from a sound file and can
// be replaced while the engine plays.
//
// Rates: by default the engine runs at 44100 Hz, as the player does, and its
// output is converted to the host's rate by the resampler (rate/), so that a
// part sounds in a 48 kHz project as the player will play it. A message at
// host sample p (counted from start) reaches the engine at engine sample
// ceil(p * 44100 / hostRate): where both grids meet (every 160 samples at
// 48 kHz, 147 at 44.1 kHz) that is the same instant, so a part on those
// positions renders as `orvel-render --rate` renders its song. The option
// to run the engine at the host's rate itself gives no latency but another
// sound (the engine's frame and filters follow the rate).
//
// After the engine: the master volume, then the output guard (OutputGuard.h),
// on by default.
//
// Threads: load, take and retire run off the audio thread; beginBlock, event
// and endBlock run on it (start while it is stopped) and neither allocate,
// lock nor touch files. One SoundSet at a time travels from the loading
// thread to the audio thread and the one it replaces travels back.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin/SwapRamp.h"
#include "rate/Resampler.h"
#include "song/Song.h"

namespace orvel {

struct Synth;

// Compiled sounds: an image without events whose index gives the bank, the
// global block and the speech texts.
struct SoundSet {
    std::vector<uint8_t> image;  // empty when the index points at static bytes
    SongIndex index{};
    std::string source;  // the file it was read from, empty for the built-in sounds
    std::string text;    // the sound file's text, empty for the built-in sounds
    std::vector<std::string> names;  // the programs' names by number ("" for one without)
    SwapRamp ramp;       // the way into these sounds while others play (Instrument::offer prepares it)
};

// Compiles the text of the sound file named `path`; false with the first
// error in `error`, leaving `sounds` as it was.
bool compileSoundText(const std::string& path, const std::string& text, SoundSet& sounds, std::string& error);
// Reads and compiles the sound file at `path`; the same.
bool loadSoundFile(const std::string& path, SoundSet& sounds, std::string& error);
// The compiled-in piece's sounds, which an instrument starts with, with the
// names of the piece's sound file.
void builtInSounds(SoundSet& sounds);

constexpr int kInstrumentChannels = 16;
// The seed of the reproducible random sources: the offline renderer's default,
// so that a part played through the instrument and the song made from it
// render to the same samples.
constexpr uint32_t kInstrumentSeed = 0;

class Instrument {
public:
    Instrument();
    ~Instrument();
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    // Initialises the engine with the current sounds for a host at
    // `hostRate` Hz (rounded): the engine at 44100 Hz and the output
    // converted (hostRate 8000..768000), or with `atHostRate` the engine at
    // the host's rate (44100..192000). False for a rate that cannot be
    // served; the instrument then renders silence. Allocates the converter:
    // not on the audio thread.
    bool start(double hostRate, bool atHostRate = false);
    // Whether the output is converted, and the converter's delay in host
    // samples (0 when it is not converted).
    bool converting() const { return converting_; }
    uint32_t latency() const { return converting_ ? resampler_.latency() : 0; }

    // Off the audio thread: hands over new sounds, which the next block
    // starts with; sounds handed over earlier and not taken yet are dropped.
    void offer(std::unique_ptr<SoundSet> sounds);
    // Off the audio thread: frees the sounds the audio thread has replaced.
    void collect();
    // The file the sounds that the engine plays (or will play next) came
    // from, and its text.
    std::string source() const;
    std::string sourceText() const;
    std::vector<std::string> programNames() const;

    // Master gain (linear, applied to the engine's output) and channel
    // mutes (a muted channel starts no notes; its sounding notes are
    // released). Neither changes what the engine computes.
    void setVolume(float gain) { volume_.store(gain, std::memory_order_relaxed); }
    float volume() const { return volume_.load(std::memory_order_relaxed); }
    void setMuted(int channel, bool muted) { muted_[channel].store(muted, std::memory_order_relaxed); }
    bool muted(int channel) const { return muted_[channel].load(std::memory_order_relaxed); }
    // The output guard (on by default), and how many output samples it has
    // clamped since start.
    void setGuard(bool on) { guard_.store(on, std::memory_order_relaxed); }
    bool guard() const { return guard_.load(std::memory_order_relaxed); }
    uint64_t guardedSamples() const { return guarded_.load(std::memory_order_relaxed); }
    // Voices sounding at the end of the last block.
    int voices() const { return voices_.load(std::memory_order_relaxed); }
    // The program `channel` (0..15) plays at the end of the last block: the
    // last program change the engine applied there, 0 from start.
    int program(int channel) const { return programs_[channel].load(std::memory_order_relaxed); }

    // One block: beginBlock, then the block's messages in time order (frame
    // offsets in 0..frames), then endBlock, which renders what is left.
    // The messages of one offset reach the engine in the order in which the
    // sequencer hands over the events of one time (sequencer/EventOrder.h),
    // whatever order the host sent them in: channel by channel, a program
    // change, controllers 1..7 and a bend, then the notes; a second program
    // change, controller value or bend of a channel at that offset follows
    // in a second round, as the sequencer sends it in a second step. Other
    // messages (other controllers, pressure, a reset) keep their place
    // between those before and those after them. So a part sounds as the
    // song made from it.
    void beginBlock(float* left, float* right, uint32_t frames);
    void event(uint32_t frame, const uint8_t* data, uint32_t size);
    void endBlock();

private:
    void applySounds(const SoundSet& sounds, bool restart);
    void renderTo(uint32_t frame);
    void renderEngine(float* left, float* right, uint32_t n);
    void renderEngineTo(uint64_t sample);
    void flushMidi();
    void append(const uint8_t* bytes, uint32_t count);
    uint32_t orderRun(uint32_t from, uint32_t out);

    std::unique_ptr<Synth> synth_;
    std::unique_ptr<SoundSet> builtIn_;
    SoundSet* current_ = nullptr;               // audio side; builtIn_ or a loaded set
    std::atomic<SoundSet*> pending_{nullptr};   // loading side -> audio side
    std::atomic<SoundSet*> retired_{nullptr};   // audio side -> loading side
    std::string offeredSource_, offeredText_;   // loading side
    std::vector<std::string> offeredNames_;     // loading side
    int32_t rate_ = 0;  // the engine's
    bool started_ = false;
    const uint8_t* playingBank_ = nullptr;      // audio side: the bank the engine reads now
    uint32_t playingBankSize_ = 0;
    SwapRamp* ramp_ = nullptr;                  // audio side: the swap being smoothed, or null
    bool rampStepAttached_ = false;             // its next bank is attached for the next frame

    // The conversion to the host's rate: the engine's samples so far and the
    // host's samples before this block.
    bool converting_ = false;
    Resampler resampler_;
    uint64_t enginePosition_ = 0, hostPosition_ = 0;
    static constexpr uint32_t kEngineChunk = 512;
    std::vector<float> engineLeft_, engineRight_;

    std::atomic<bool> guard_{true};
    std::atomic<uint64_t> guarded_{0};
    std::atomic<int> voices_{0};
    std::atomic<uint8_t> programs_[kInstrumentChannels] = {};

    std::atomic<float> volume_{1.0f};
    float appliedVolume_ = 1.0f;
    std::atomic<bool> muted_[kInstrumentChannels];
    bool mutedApplied_[kInstrumentChannels] = {};
    bool held_[kInstrumentChannels][128] = {};

    float* left_ = nullptr;
    float* right_ = nullptr;
    uint32_t frames_ = 0;
    uint32_t position_ = 0;
    static constexpr uint32_t kMidiCapacity = 4096;
    uint8_t midi_[kMidiCapacity];
    uint32_t midiLength_ = 0;
    // The messages of midi_ in the sequencer's order, and the sort's scratch:
    // each message's start and its place in that order.
    static constexpr uint32_t kMaxMessages = kMidiCapacity / 2;
    uint8_t ordered_[kMidiCapacity];
    uint16_t starts_[kMaxMessages];
    uint32_t keys_[kMaxMessages];
};

}  // namespace orvel
