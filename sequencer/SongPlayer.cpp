/*
 * Turns a song's tracks into alternating work for the synthesizer: a buffer of messages, then the
 * samples up to the next event time. Both open and play go through reset, which puts the cursors
 * on their first events; render counts samplesToNextEvent down and calls step at 0. While step
 * sends what is due, each track with events left offers its next time, and the earliest offer
 * becomes the next step. When none is offered the song has ended and render no longer steps.
 */
#include "sequencer/SongPlayer.h"

#include <cstring>

#include "base/ByteOrder.h"
#include "sequencer/EventOrder.h"
#include "synth/Synth.h"

namespace orvel {

namespace {
// Room kept for the longest message (status and two data bytes) plus the end byte.
constexpr int32_t kLongestMessage = 3;
// The player's rate is one the engine accepts, so its init never fails.
static_assert(kSampleRate >= kMinSampleRate && kSampleRate <= kMaxSampleRate);

// Delta of event i of an n-event track whose column 0 starts at data.
inline uint32_t deltaAt(const uint8_t* data, uint32_t n, uint32_t i) {
    // The three bytes of a delta lie n apart: for n = 5 and i = 2 they are at data + 2, + 7 and +
    // 12.
    return readU24Columns(data + i, n);
}

// Track indices inside a channel's cursors, in the order of ChannelTracks.
constexpr int kNotes = 0, kPrograms = 1, kBends = 2, kFirstController = 3;

const TrackRef& trackOf(const ChannelTracks& tracks, int t) {
    switch (t) {
        case kNotes: return tracks.noteTrack;
        case kPrograms: return tracks.programTrack;
        case kBends: return tracks.bendTrack;
        default: return tracks.controllerTracks[t - kFirstController];
    }
}
}  // namespace

bool SongPlayer::open(const uint8_t* image) {
    songIndex = SongIndex{};
    // tickScale is the divisor in render, so a song where it is 0 must not count as opened.
    opened = parseSong(image, songIndex) && songIndex.tickScale != 0;
    if (opened) reset();
    // At 0, the first render after this open and a play steps before any sample, so the ticks
    // ahead of the first event take no time.
    samplesToNextEvent = 0;
    playing = 0;
    silent = 1;
    return opened;
}

void SongPlayer::play() {
    playing = 0;
    // Raised before reset and lowered after it, so that a render call starting in between writes
    // zeros and leaves the half-reset cursors and engine alone.
    silent = 1;
    if (!opened) return;  // a song that did not open stays silent
    reset();
    silent = 0;
    playing = 1;
}

void SongPlayer::reset() {
    // offer only ever lowers this value, so it must stand at its maximum before the first track
    // offers.
    nextEventTime = kNoEvent;
    songTime = 0;
    tempoIndex = 0;
    const uint32_t tempoCount = static_cast<uint32_t>(songIndex.tempoEventCount);
    if (tempoCount > 0) {
        nextTempoTime = deltaAt(songIndex.tempoEvents, tempoCount, 0);
        offer(nextTempoTime);
    }
    for (int c = 0; c < kChannelCount; ++c) {
        const ChannelTracks& tracks = songIndex.channels[c];
        if (tracks.noteTrack.count == 0) continue;
        for (int t = 0; t < kTracksPerChannel; ++t) {
            const TrackRef& track = trackOf(tracks, t);
            TrackCursor& cursor = cursors[c][t];
            cursor.data = track.data;
            cursor.index = 0;
            cursor.lastValue[0] = cursor.lastValue[1] = 0;
            // An empty track offers nothing; its nextTime stays unset, which is harmless because
            // step compares index with the count first.
            if (track.count > 0) {
                cursor.nextTime = songTime + deltaAt(track.data, static_cast<uint32_t>(track.count), 0);
                offer(cursor.nextTime);
            }
        }
    }
    tempoFactor = kDefaultTempoFactor;
    remainderSum = 0;
    samplePosition = 0;
    synth->init(songIndex.patchMap, static_cast<uint32_t>(songIndex.patchMapSize), kSampleRate);
    synth->setGlobals(songIndex.globalBlock);
    synth->speech.setTexts(songIndex.speechTexts);
}

void SongPlayer::flushMidi() {
    // There is room for the end byte because emit keeps one byte free beyond the longest message.
    midiBuffer[writePosition] = kMidiBufferEnd;
    if (midiObserver) midiObserver(observerContext, *this, midiBuffer);
    synth->processMidi(midiBuffer);
    writePosition = 0;
    lastStatus = -1;
}

void SongPlayer::emit(int32_t status, const uint8_t* data, int length) {
    // A step whose messages do not fit the buffer hands over what it holds
    // and goes on in a fresh buffer, at the same time; the new buffer starts
    // with its status byte again.
    if (writePosition + kLongestMessage + 1 > kMidiBufferSize) flushMidi();
    // Messages in a row with the same status share one status byte: two note-ons on channel 2 can
    // go out as 92 3C 64 40 64 (hex).
    if (status != lastStatus) {
        midiBuffer[writePosition++] = static_cast<uint8_t>(status);
        lastStatus = status;
    }
    for (int i = 0; i < length; ++i) midiBuffer[writePosition++] = data[i];
}

void SongPlayer::step() {
    if (!playing) return;
    songTime = nextEventTime;
    // The offers start afresh in each step, so a track that is not due must offer its time again;
    // otherwise its event could be passed over and never match songTime.
    nextEventTime = kNoEvent;
    lastStatus = -1;
    writePosition = 0;

    const uint32_t tempoCount = static_cast<uint32_t>(songIndex.tempoEventCount);
    if (tempoIndex < tempoCount) {
        if (nextTempoTime == songTime) {
            // The 32-bit tempo values follow the three delta columns: with 10 events, the value of
            // event 2 starts at byte 30 + 8 = 38.
            const uint8_t* tempo = songIndex.tempoEvents + 3 * tempoCount + 4 * tempoIndex;
            tempoFactor = tempoFactorOf(readU32(tempo));
            ++tempoIndex;
            if (tempoIndex < tempoCount) {
                nextTempoTime = songTime + deltaAt(songIndex.tempoEvents, tempoCount, tempoIndex);
                offer(nextTempoTime);
            }
        } else {
            offer(nextTempoTime);
        }
    }

    for (int c = 0; c < kChannelCount; ++c) {
        const ChannelTracks& tracks = songIndex.channels[c];
        if (tracks.noteTrack.count == 0) continue;

        // Programs, controllers 1..7 and bends send at most one event per step.
        auto single = [&](int t, int32_t status, int controller) {
            const uint32_t n = static_cast<uint32_t>(trackOf(tracks, t).count);
            TrackCursor& cursor = cursors[c][t];
            if (cursor.index >= n) return;
            if (cursor.nextTime == songTime) {
                uint8_t bytes[2];
                int length = 0;
                if (t == kBends) {
                    // The value columns hold differences that wrap at 8 bits: after 127, a stored
                    // 0xFF gives 126.
                    cursor.lastValue[0] = static_cast<uint8_t>(cursor.lastValue[0] + cursor.data[3 * n]);
                    cursor.lastValue[1] = static_cast<uint8_t>(cursor.lastValue[1] + cursor.data[4 * n]);
                    bytes[length++] = cursor.lastValue[0];
                    bytes[length++] = cursor.lastValue[1];
                } else {
                    cursor.lastValue[0] = static_cast<uint8_t>(cursor.lastValue[0] + cursor.data[3 * n]);
                    if (controller > 0) bytes[length++] = static_cast<uint8_t>(controller);
                    bytes[length++] = cursor.lastValue[0];
                }
                emit(status, bytes, length);
                ++cursor.index;
                // data moves on with index while n stays the full count, so the current event's
                // delta is at offset 0 and its values are at 3n and 4n.
                ++cursor.data;
                if (cursor.index < n) cursor.nextTime = songTime + deltaAt(cursor.data, n, 0);
            }
            // A following event with delta 0 offers songTime itself and goes out in a further step
            // at the same time, after this step's notes.
            if (cursor.index < n) offer(cursor.nextTime);
        };

        // Notes: every event due at this time.
        auto notes = [&](int32_t status) {
            const uint32_t n = static_cast<uint32_t>(tracks.noteTrack.count);
            TrackCursor& cursor = cursors[c][kNotes];
            // With deltas 10, 0, 0 and 96, the first three notes go out together at time 10 and
            // the fourth is offered for 106.
            while (cursor.index < n && cursor.nextTime == songTime) {
                cursor.lastValue[0] = static_cast<uint8_t>(cursor.lastValue[0] + cursor.data[3 * n]);
                cursor.lastValue[1] = static_cast<uint8_t>(cursor.lastValue[1] + cursor.data[4 * n]);
                emit(status, cursor.lastValue, 2);
                ++cursor.index;
                ++cursor.data;
                if (cursor.index < n) cursor.nextTime = songTime + deltaAt(cursor.data, n, 0);
            }
            if (cursor.index < n) offer(cursor.nextTime);
        };

        for (const OrderedEvent& e : kEventOrder) {
            const int32_t status = statusOf(e.kind) + c;
            switch (e.kind) {
                case EventKind::program: single(kPrograms, status, 0); break;
                case EventKind::controller:
                    single(kFirstController + e.controller - 1, status, e.controller);
                    break;
                case EventKind::bend: single(kBends, status, 0); break;
                case EventKind::notes: notes(status); break;
            }
        }
    }

    // A step with nothing but a tempo event still hands over a buffer, holding only the end byte.
    flushMidi();
    if (nextEventTime == kNoEvent) playing = 0;  // the song has ended
}

void SongPlayer::render(float* out, uint32_t count) {
    // Tested before playing, since after a failed open the engine has not been initialised for the
    // song. samplePosition stands still here.
    if (silent) {
        std::memset(out, 0, 2 * static_cast<size_t>(count) * sizeof(float));
        return;
    }
    // After the last step the engine goes on rendering, so notes can ring out, and samplePosition
    // keeps counting.
    if (!playing) {
        synth->render(out, count);
        samplePosition += count;
        return;
    }
    while (count > 0) {
        const uint32_t chunk =
            samplesToNextEvent < count ? static_cast<uint32_t>(samplesToNextEvent) : count;
        if (chunk > 0) synth->render(out, chunk);
        samplePosition += chunk;
        count -= chunk;
        samplesToNextEvent -= chunk;
        out += 2 * static_cast<size_t>(chunk);
        // An event that falls on the end of a request is stepped here, before the call returns.
        // Steps zero samples apart follow one another with empty chunks, in this call or at the
        // start of the next.
        if (samplesToNextEvent == 0) {
            step();
            if (playing) {
                // With tickScale 960000 and the default tempo, 96 ticks give exactly 22050
                // samples. One tick gives 229 and a remainder of 660000. Remainders add a sample
                // only where their 32-bit sum wraps, not on reaching tickScale; SongStepWalk
                // counts the same way, so the two must change together.
                const uint64_t product =
                    static_cast<uint64_t>(nextEventTime - songTime) * tempoFactor;
                uint64_t quotient = product / songIndex.tickScale;
                const uint32_t remainder = static_cast<uint32_t>(product % songIndex.tickScale);
                const uint32_t before = remainderSum;
                remainderSum += remainder;
                if (remainderSum < before) ++quotient;  // the sum wrapped past 2^32
                samplesToNextEvent = quotient;
            } else {
                samplesToNextEvent = ~uint64_t{0};
            }
        }
    }
}

int32_t SongPlayer::renderCallback(void* user, float* out, uint32_t count) {
    static_cast<SongPlayer*>(user)->render(out, count);
    return 0;
}

}  // namespace orvel
