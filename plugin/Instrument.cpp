#include "plugin/Instrument.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "authoring/SongSource.h"
#include "authoring/SoundText.h"
#include "plugin/OutputGuard.h"
#include "plugin/Presets.h"
#include "sequencer/EventOrder.h"
#include "song/piece/PieceImage.h"
#include "synth/Synth.h"

namespace orvel {

namespace {
constexpr uint8_t kSystemReset = 0xFF;
// The player's rate, at which the engine runs unless asked to run at the host's.
constexpr int32_t kPlayerRate = 44100;

// Bytes of a whole message in the instrument's buffer (each carries its status).
uint32_t messageLength(uint8_t status) {
    if (status >= 0xF0) return 1;
    const int kind = status >> 4;
    return (kind == 0xC || kind == 0xD) ? 2 : 3;
}

}  // namespace

bool loadSoundFile(const std::string& path, SoundSet& sounds, std::string& error) {
    std::string text;
    if (!readTextFile(path, text, error)) return false;
    return compileSoundText(path, text, sounds, error);
}

bool compileSoundText(const std::string& path, const std::string& text, SoundSet& sounds, std::string& error) {
    SongWriter song;
    SourceErrors errors;
    if (!readSounds(path, text, song, errors)) {
        error = errors.list.empty() ? path + ": not a sound file" : errors.list.front().format();
        return false;
    }
    std::vector<uint8_t> image;
    std::vector<std::string> warnings;
    if (!buildSongImage(song, path, image, errors, warnings)) {
        error = errors.list.empty() ? path + ": the sounds do not compile" : errors.list.front().format();
        return false;
    }
    SoundSet loaded;
    loaded.image = std::move(image);
    if (!parseSong(loaded.image.data(), loaded.index)) {
        error = path + ": the compiled sounds do not parse";
        return false;
    }
    loaded.source = path;
    loaded.text = text;
    for (const SongWriter::PatchRecord& patch : song.patches) loaded.names.push_back(patch.name);
    sounds = std::move(loaded);
    return true;
}

void builtInSounds(SoundSet& sounds) {
    sounds = SoundSet{};
    parseSong(kPieceImage, sounds.index);
    // The image keeps no names: they come from the piece's sound file, the
    // source of its bank, read once.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> found;
        SongWriter song;
        SourceErrors errors;
        const Preset piece = preset(0);
        if (readSounds(piece.file, std::string(piece.text), song, errors))
            for (const SongWriter::PatchRecord& patch : song.patches) found.push_back(patch.name);
        return found;
    }();
    sounds.names = names;
}

Instrument::Instrument() : synth_(std::make_unique<Synth>()), builtIn_(std::make_unique<SoundSet>()) {
    builtInSounds(*builtIn_);
    offeredNames_ = builtIn_->names;
    current_ = builtIn_.get();
    for (auto& m : muted_) m.store(false);
    synth_->timestamps.reproducible = 1;
    synth_->timestamps.seed = kInstrumentSeed;
}

Instrument::~Instrument() {
    if (current_ != builtIn_.get()) delete current_;
    delete pending_.exchange(nullptr);
    delete retired_.exchange(nullptr);
}

bool Instrument::start(double hostRate, bool atHostRate) {
    const int64_t host = std::llround(hostRate);
    converting_ = !atHostRate && host != kPlayerRate;
    rate_ = atHostRate ? static_cast<int32_t>(host) : kPlayerRate;
    bool served = true;
    if (converting_) {
        served = host >= Resampler::kMinRate && host <= Resampler::kMaxRate &&
                 resampler_.init(kPlayerRate, static_cast<uint32_t>(host));
        engineLeft_.assign(kEngineChunk, 0.0f);
        engineRight_.assign(kEngineChunk, 0.0f);
    }
    enginePosition_ = hostPosition_ = 0;
    guarded_.store(0, std::memory_order_relaxed);
    ramp_ = nullptr;
    rampStepAttached_ = false;
    // Sounds offered while stopped are taken now.
    if (SoundSet* next = pending_.exchange(nullptr)) {
        if (current_ != builtIn_.get()) delete retired_.exchange(current_);
        current_ = next;
    }
    // Twice, as the player opens a song and then starts it: an engine init
    // leaves part of the speech synthesizer's state as it was, so a second
    // init starts it differently from the first (the speech golden song
    // shows it), and an exported song renders from that second start.
    applySounds(*current_, true);
    applySounds(*current_, true);
    for (auto& channel : held_) std::memset(channel, 0, sizeof channel);
    for (int c = 0; c < kInstrumentChannels; ++c) {
        mutedApplied_[c] = muted(c);
        programs_[c].store(0, std::memory_order_relaxed);
    }
    appliedVolume_ = volume();
    midiLength_ = 0;
    started_ = served && rate_ >= kMinSampleRate && rate_ <= kMaxSampleRate;
    if (!started_) converting_ = false;
    return started_;
}

void Instrument::applySounds(const SoundSet& sounds, bool restart) {
    const SongIndex& index = sounds.index;
    const uint32_t bankSize = static_cast<uint32_t>(index.patchMapSize);
    if (restart) {
        synth_->init(index.patchMap, bankSize, rate_);
    } else {
        // The voices play on: from the next engine frame on they read the new bank.
        synth_->patchMap.attach(index.patchMap, bankSize);
    }
    playingBank_ = index.patchMap;
    playingBankSize_ = bankSize;
    synth_->setGlobals(index.globalBlock);
    synth_->speech.setTexts(index.speechTexts);
}

void Instrument::offer(std::unique_ptr<SoundSet> sounds) {
    offeredSource_ = sounds->source;
    offeredText_ = sounds->text;
    offeredNames_ = sounds->names;
    sounds->ramp.prepare(sounds->index.patchMap, static_cast<uint32_t>(sounds->index.patchMapSize));
    delete pending_.exchange(sounds.release());
    collect();
}

void Instrument::collect() { delete retired_.exchange(nullptr); }

std::string Instrument::source() const { return offeredSource_; }

std::string Instrument::sourceText() const { return offeredText_; }

std::vector<std::string> Instrument::programNames() const { return offeredNames_; }

void Instrument::beginBlock(float* left, float* right, uint32_t frames) {
    left_ = left;
    right_ = right;
    frames_ = frames;
    position_ = 0;
    midiLength_ = 0;
    // New sounds are taken only when the replaced ones have a way back.
    if (retired_.load(std::memory_order_acquire) == nullptr) {
        if (SoundSet* next = pending_.exchange(nullptr, std::memory_order_acq_rel)) {
            SoundSet* old = current_;
            current_ = next;
            if (started_) {
                // The ramp starts from the bank playing now (perhaps a step
                // of an earlier ramp, which the old sounds hold): worked out
                // before they go back.
                const bool ramping = current_->ramp.begin(playingBank_, playingBankSize_);
                applySounds(*current_, false);
                ramp_ = ramping ? &current_->ramp : nullptr;
                rampStepAttached_ = false;
                if (ramp_) {
                    const uint8_t* step = ramp_->next();
                    synth_->patchMap.attach(step, ramp_->size());
                    playingBank_ = step;
                    rampStepAttached_ = true;
                }
            }
            if (old != builtIn_.get()) retired_.store(old, std::memory_order_release);
        }
    }
    // A channel muted since the last block releases its notes.
    for (int c = 0; c < kInstrumentChannels; ++c) {
        const bool now = muted(c);
        if (now && !mutedApplied_[c]) {
            for (int key = 0; key < 128; ++key) {
                if (!held_[c][key]) continue;
                const uint8_t off[3] = {static_cast<uint8_t>(0x90 | c), static_cast<uint8_t>(key), 0};
                append(off, 3);
                held_[c][key] = false;
            }
        }
        mutedApplied_[c] = now;
    }
}

void Instrument::append(const uint8_t* bytes, uint32_t count) {
    if (midiLength_ + count + 1 > kMidiCapacity) flushMidi();
    std::memcpy(midi_ + midiLength_, bytes, count);
    midiLength_ += count;
}

void Instrument::flushMidi() {
    if (midiLength_ == 0) return;
    uint32_t out = 0;
    for (uint32_t at = 0; at < midiLength_;) {
        if (eventPlaceOf(midi_ + at) < 0) {
            // Stays in its place: the messages before it go first, those after it later.
            const uint32_t n = messageLength(midi_[at]);
            std::memcpy(ordered_ + out, midi_ + at, n);
            out += n;
            at += n;
        } else {
            const uint32_t end = orderRun(at, out);
            out += end - at;
            at = end;
        }
    }
    ordered_[out] = kMidiBufferEnd;
    if (started_) synth_->processMidi(ordered_);
    midiLength_ = 0;
}

uint32_t Instrument::orderRun(uint32_t from, uint32_t out) {
    // Each message's key: the round (how many messages of its channel and
    // place came before it; notes all go in the first), the channel, the
    // place in the sequencer's order, and its place among the run's
    // messages, which keeps the order of equal keys.
    uint16_t seen[kInstrumentChannels][kEventOrderLength] = {};
    uint32_t count = 0, at = from;
    while (at < midiLength_ && count < kMaxMessages) {
        const int place = eventPlaceOf(midi_ + at);
        if (place < 0) break;
        const int channel = midi_[at] & 0x0F;
        const uint32_t round = kEventOrder[place].kind == EventKind::notes ? 0 : seen[channel][place]++;
        starts_[count] = static_cast<uint16_t>(at);
        keys_[count] = (round << 20) | (static_cast<uint32_t>(channel) << 16) | (static_cast<uint32_t>(place) << 12) |
                       count;
        ++count;
        at += messageLength(midi_[at]);
    }
    // An insertion sort: a handful of messages at one offset is the rule, and
    // it needs no memory.
    for (uint32_t i = 1; i < count; ++i) {
        const uint32_t key = keys_[i];
        const uint16_t start = starts_[i];
        uint32_t j = i;
        for (; j > 0 && keys_[j - 1] > key; --j) {
            keys_[j] = keys_[j - 1];
            starts_[j] = starts_[j - 1];
        }
        keys_[j] = key;
        starts_[j] = start;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t n = messageLength(midi_[starts_[i]]);
        std::memcpy(ordered_ + out, midi_ + starts_[i], n);
        out += n;
    }
    return at;
}

void Instrument::event(uint32_t frame, const uint8_t* data, uint32_t size) {
    if (size == 0) return;
    if (frame > frames_) frame = frames_;
    if (frame > position_) renderTo(frame);
    const uint8_t status = data[0];
    if (status < 0x80) return;  // every host message carries its status
    if (status >= 0xF0) {
        // System messages: only the reset, which the engine knows; the
        // others (system exclusive, clock) would be read as data.
        if (status == kSystemReset) {
            append(&status, 1);
            for (auto& channel : held_) std::memset(channel, 0, sizeof channel);
        }
        return;
    }
    const int kind = status >> 4;
    const uint32_t length = (kind == 0xC || kind == 0xD) ? 2 : 3;
    if (size < length) return;
    for (uint32_t i = 1; i < length; ++i) {
        if (data[i] & 0x80) return;
    }
    const int channel = status & 0x0F;
    if (kind == 0x9 || kind == 0x8) {
        const uint8_t key = data[1];
        const bool on = kind == 0x9 && data[2] != 0;
        if (on && mutedApplied_[channel]) return;
        held_[channel][key] = on;
    }
    append(data, length);
}

void Instrument::renderTo(uint32_t frame) {
    // The messages due at this offset reach the engine before its samples,
    // as the sequencer hands over a step's messages and then renders.
    flushMidi();
    const uint32_t n = frame - position_;
    if (!started_) {
        std::memset(left_ + position_, 0, n * sizeof(float));
        std::memset(right_ + position_, 0, n * sizeof(float));
    } else if (converting_) {
        // Up to the engine sample of this host sample: ceil(p * 44100 / rate).
        const uint64_t host = hostPosition_ + frame, rate = resampler_.outRate();
        renderEngineTo((host * kPlayerRate + rate - 1) / rate);
    } else {
        renderEngine(left_ + position_, right_ + position_, n);
    }
    position_ = frame;
}

void Instrument::renderEngineTo(uint64_t sample) {
    while (enginePosition_ < sample) {
        const uint32_t n = static_cast<uint32_t>(
            std::min<uint64_t>({sample - enginePosition_, kEngineChunk, resampler_.room()}));
        renderEngine(engineLeft_.data(), engineRight_.data(), n);
        resampler_.push(engineLeft_.data(), engineRight_.data(), n);
        enginePosition_ += n;
    }
}

void Instrument::renderEngine(float* left, float* right, uint32_t n) {
    while (n > 0) {
        uint32_t chunk = n;
        if (ramp_) {
            // A ramp changes the bank at engine frame boundaries only: the
            // frame about to start takes the next step (or, after the last,
            // the new bank itself), except the first, whose step was
            // attached at the swap.
            if (synth_->frameRemaining == 0) {
                if (rampStepAttached_) {
                    rampStepAttached_ = false;
                } else if (const uint8_t* step = ramp_->next()) {
                    synth_->patchMap.attach(step, ramp_->size());
                    playingBank_ = step;
                } else {
                    const SongIndex& index = current_->index;
                    synth_->patchMap.attach(index.patchMap, static_cast<uint32_t>(index.patchMapSize));
                    playingBank_ = index.patchMap;
                    ramp_ = nullptr;
                }
            }
            const int32_t remaining = synth_->frameRemaining > 0 ? synth_->frameRemaining : synth_->frameSize();
            chunk = std::min<uint32_t>(n, static_cast<uint32_t>(remaining));
        }
        synth_->render(left, chunk, right);
        left += chunk;
        right += chunk;
        n -= chunk;
    }
}

void Instrument::endBlock() {
    if (converting_) {
        renderTo(frames_);
        flushMidi();
        resampler_.pull(left_, right_, frames_);
        hostPosition_ += frames_;
    } else {
        if (position_ < frames_) renderTo(frames_);
        flushMidi();
    }
    // The gain moves linearly across the block to its new value; at unity
    // the engine's samples pass unchanged.
    const float target = volume();
    const float from = appliedVolume_;
    if (from != 1.0f || target != 1.0f) {
        const float step = frames_ > 0 ? (target - from) / static_cast<float>(frames_) : 0.0f;
        for (uint32_t i = 0; i < frames_; ++i) {
            const float gain = from + step * static_cast<float>(i + 1);
            left_[i] *= gain;
            right_[i] *= gain;
        }
    }
    appliedVolume_ = target;
    if (guard()) {
        const uint32_t held = guardOutput(left_, frames_) + guardOutput(right_, frames_);
        if (held) guarded_.fetch_add(held, std::memory_order_relaxed);
    }
    if (started_) {
        int32_t counts[kInstrumentChannels + 1];
        synth_->countVoices(counts);
        voices_.store(counts[kInstrumentChannels], std::memory_order_relaxed);
        int32_t programs[kInstrumentChannels];
        synth_->getPrograms(programs);
        for (int c = 0; c < kInstrumentChannels; ++c)
            programs_[c].store(static_cast<uint8_t>(programs[c]), std::memory_order_relaxed);
    }
}

}  // namespace orvel
