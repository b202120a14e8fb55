// The sequencer: walks the song's tracks, hands the messages due at each
// event time to the synthesizer, and renders the synthesizer for exactly the
// samples that lie between two event times.
//
// `playing` and `silent` are written by the thread that opens and starts the
// song and read by the rendering thread at the start of each render call.
#pragma once

#include <atomic>
#include <cstdint>

#include "song/Song.h"

namespace orvel {

struct Synth;

constexpr int kMidiBufferSize = 4096;
constexpr int kTracksPerChannel = 10;  // notes, programs, bends, controllers 1..7
constexpr int kSampleRate = 44100;
// The event time that no track reaches: the song has ended.
constexpr uint32_t kNoEvent = 0xFFFFFFFFu;

// The tempo as the sequencer's time conversion uses it: microseconds a
// quarter note times 441 (44100 samples a second over 100), kept to 32 bits
// as the player keeps it, so that the slowest tempos wrap there too.
constexpr uint32_t tempoFactorOf(uint32_t microsPerQuarter) { return microsPerQuarter * 441u; }
// Before the first tempo event: 120 quarter notes a minute.
constexpr uint32_t kDefaultTempoFactor = tempoFactorOf(500000);

struct TrackCursor {
    const uint8_t* data;   // column 0 of the current event
    uint32_t index;        // events already sent
    uint32_t nextTime;     // absolute time of the next event, in ticks
    uint8_t lastValue[2];  // running values of the track's value columns
};

// Called with every MIDI buffer right before the synthesizer receives it
// (for tracing and tests); the player's songTime and samplePosition tell when.
using MidiObserver = void (*)(void* context, const struct SongPlayer& player, const uint8_t* buffer);

struct SongPlayer {
    Synth* synth;  // the engine driven by this player; set before open
    MidiObserver midiObserver;  // optional
    void* observerContext;

    uint8_t midiBuffer[kMidiBufferSize];
    std::atomic<int32_t> playing;
    std::atomic<int32_t> silent;
    uint32_t songTime;
    uint32_t nextEventTime;  // all ones when no event is pending
    uint32_t nextTempoTime;
    uint32_t tempoIndex;
    uint32_t tempoFactor;  // microseconds per quarter note, times 441
    TrackCursor cursors[kChannelCount][kTracksPerChannel];
    // Samples before the next step; set to all ones by the step that ends the
    // song, so that the rest of that request and every later one render
    // without stepping. Kept
    // in 64 bits: a long delta at a slow tempo and a tiny time division can
    // exceed 2^32 samples, and such a step is then rendered in chunks.
    uint64_t samplesToNextEvent;
    uint32_t remainderSum;  // wrapping sum of the division remainders
    SongIndex songIndex;
    uint64_t samplePosition;  // samples delivered since the last reset

    // Parses the image, resets and stays silent until play. Returns false
    // (and stays silent for good) when the image does not parse or its time
    // division is 0.
    bool open(const uint8_t* image);
    // Rewinds every track and initialises the synthesizer for the song.
    void reset();
    // Starts playback from the beginning with a freshly initialised synthesizer.
    void play();
    // Moves to the next event time and hands its messages to the synthesizer.
    void step();
    // The audio output's callback: writes count interleaved stereo samples.
    void render(float* out, uint32_t count);
    // The same with the audio output's callback signature (user is a SongPlayer*).
    static int32_t renderCallback(void* user, float* out, uint32_t count);

private:
    int32_t writePosition;
    int32_t lastStatus;  // -1: none, so the first message carries its status
    bool opened;

    void emit(int32_t status, const uint8_t* data, int length);
    void flushMidi();
    void offer(uint32_t time) {
        if (time < nextEventTime) nextEventTime = time;
    }
};

}  // namespace orvel
