// The song image and its parsed view.
//
// A song is one read-only little-endian byte image: header, tempo track,
// sixteen channel sections, global block, patch bank and speech block, each
// section following the previous one without gaps. parseSong builds a
// SongIndex of pointers and counts into the image without copying anything;
// the image must outlive the index.
#pragma once

#include <cstdint>

#include "base/ByteOrder.h"

namespace orvel {

constexpr int kChannelCount = 16;
constexpr int kSpeechTextSlots = 256;
constexpr int32_t kMaxGlobalBlock = 16384;     // inclusive
constexpr int32_t kMaxPatchBank = 1048576;     // inclusive
constexpr uint32_t kMaxSpeechBlock = 8192;     // exclusive: larger blocks are ignored

// One event track: `count` events stored column by column from `data`.
struct TrackRef {
    int32_t count;
    const uint8_t* data;
};

// The ten tracks of one channel, in the order the sequencer visits them.
struct ChannelTracks {
    TrackRef noteTrack;
    TrackRef programTrack;
    TrackRef bendTrack;
    TrackRef controllerTracks[7];  // controller numbers 1..7
};

struct SongIndex {
    const uint8_t* patchMap;     // first byte of the patch bank
    const uint8_t* globalBlock;  // first byte of the global block
    int32_t timeDivision;        // ticks per quarter note
    uint32_t tickScale;          // timeDivision * 10000
    int32_t songLength;          // time of the last event in ticks (not used in playback)
    const uint8_t* tempoEvents;  // first byte of the tempo track
    int32_t tempoEventCount;
    ChannelTracks channels[kChannelCount];
    const uint8_t* speechBlock;  // null when the speech block is not used
    const char* speechTexts[kSpeechTextSlots];
    // The stored sizes of the global block and the patch bank (their size
    // fields), so that the engine can bound its reads of both.
    int32_t globalBlockSize;
    int32_t patchMapSize;
};

// Fills a zero-initialised index from the image. Returns false when the global
// block or the patch bank has a size outside its range; the fields set before
// the failing check stay set. Counts and offsets are not checked against the
// image's length: songs from outside go through validateSong first.
bool parseSong(const uint8_t* image, SongIndex& index);

}  // namespace orvel
