/*
 * Turns a song image into pointers and counts by moving one cursor through the sections in stored
 * order. Each section's start is known only from the counts and sizes before it, so the reads
 * cannot be reordered, and a wrong step would misplace everything after it.
 */
#include "song/Song.h"

namespace orvel {

namespace {
// Shared stand-in for every speech text when the song has no usable block.
const char kSingleSpace[] = " ";
}  // namespace

bool parseSong(const uint8_t* image, SongIndex& index) {
    const uint8_t* p = image;
    index.timeDivision = readI32(p);
    index.tickScale = static_cast<uint32_t>(index.timeDivision) * 10000u;
    index.songLength = readI32(p + 4);
    index.tempoEventCount = readI32(p + 8);
    index.tempoEvents = image + 12;
    p = image + 12 + 10 * static_cast<intptr_t>(index.tempoEventCount);

    for (ChannelTracks& ch : index.channels) {
        const int32_t notes = readI32(p);
        ch.noteTrack.count = notes;
        p += 4;
        // A channel without notes stores nothing but this zero count. Its other nine tracks are
        // absent from the image, and their counts keep the zeros the index came with.
        if (notes == 0) continue;
        ch.noteTrack.data = p;
        p += 5 * static_cast<intptr_t>(notes);

        ch.programTrack.count = readI32(p);
        ch.programTrack.data = p + 4;
        p += 4 + 4 * static_cast<intptr_t>(ch.programTrack.count);

        ch.bendTrack.count = readI32(p);
        ch.bendTrack.data = p + 4;
        p += 4 + 5 * static_cast<intptr_t>(ch.bendTrack.count);

        for (TrackRef& ctl : ch.controllerTracks) {
            ctl.count = readI32(p);
            ctl.data = p + 4;
            p += 4 + 4 * static_cast<intptr_t>(ctl.count);
        }
    }

    const int32_t globalSize = readI32(p);
    if (globalSize > kMaxGlobalBlock || globalSize < 0) return false;
    index.globalBlock = p + 4;
    index.globalBlockSize = globalSize;
    p += 4 + globalSize;

    const int32_t bankSize = readI32(p);
    if (bankSize > kMaxPatchBank || bankSize < 0) return false;
    index.patchMap = p + 4;
    index.patchMapSize = bankSize;
    p += 4 + bankSize;

    const uint32_t speechSize = readU32(p);
    if (speechSize != 0 && speechSize < kMaxSpeechBlock) {
        index.speechBlock = p + 4;
        const int32_t textCount = readI32(index.speechBlock);
        // Offsets count from the block's first byte, which is the text count itself. Texts past
        // the 256th are left out, and slots from textCount on keep their null.
        for (int32_t i = 0; i < textCount && i < kSpeechTextSlots; ++i) {
            index.speechTexts[i] = reinterpret_cast<const char*>(
                index.speechBlock + readU32(index.speechBlock + 4 + 4 * i));
        }
    } else {
        for (const char*& text : index.speechTexts) text = kSingleSpace;
    }
    return true;
}

}  // namespace orvel
