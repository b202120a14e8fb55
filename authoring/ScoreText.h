// The score: a song's events as text, the file that `orvel-song compile`
// reads. It names its sound file and lays out tempo and the notes,
// programs, controllers and bends of the 16 channels in time.
//
// The text is words separated by white space; '{', '}' and '|' stand alone.
// A '#' that begins a word starts a comment to the end of the line. A
// statement and its arguments stay on one line; a line may hold several. A
// UTF-8 byte order mark at the start is skipped.
//
// Header (before any tempo, pattern or channel):
//   sounds "piece.toml"     the sound file, relative to the score's folder
//   division 96             ticks per quarter note, 1..429496 (default 96)
//   length 65:1             the header's stored song length, as a time
//                           (default: the time of the last event)
//
// Times: `123` is an absolute tick; `5:3` is bar 5 beat 3 and `5:3:12` twelve
// ticks later, counted by the time signatures of the tempo events (4/4 until
// the first; a beat is 4 x division / denominator ticks). A signature change
// that falls inside a bar starts a new bar there. In a channel block `@TIME`
// moves the cursor; inside a pattern the times count from where it plays
// (bar 1 beat 1 is its start, under the signature in force there).
//
// Tempo, in time order (an earlier time than the previous tempo's is a
// mistake; several at one tick keep their order):
//   tempo [@TIME] 120 [3/4] [third 24]
// 120 quarter notes a minute (decimals allowed: 92.5); `500000us` gives the
// microseconds per quarter exactly (1..4294967295). Left out, the time is
// tick 0 and the signature (numerator/denominator and the third signature
// byte) is the previous one's; a signature given without `third` has the
// third byte 8. A signature's numerator is 1..255, its denominator 1, 2, 4,
// ... 128; the third byte is 0..255.
//   tempo [@TIME] exact 0 3 7 8
// is the exact form of a tempo event: microseconds per quarter 0..4294967295
// and the numerator, denominator and third bytes 0..255 as stored, for the
// values an image may hold that the friendly form refuses (a tempo of 0, a
// numerator of 0, a denominator that is no power of two).
//
// Lengths: w h q e s t x (whole down to 64th), with dots (q. = 3 eighths,
// q.. = 7 sixteenths), a triplet mark (e3: three in the time of two
// eighths), a count (3q, 2w); a plain number is ticks; terms add up: w+q.
// Every length must be a whole number of ticks.
//
// Channel blocks, `channel 1 { ... }` .. `channel 16 { ... }` (index n - 1);
// a channel may have several blocks. The cursor starts at tick 0 and moves on
// by each note, chord and rest; `@TIME` may also move it back (to write a
// second voice). Everything else happens at the cursor without moving it.
//   c4:q  eb3:e.  f#5:h+e  n60:q     a note by name (c4 = key 60, a#, bb,
//                                    c-1 = key 0, g9 = key 127) or by key
//   c4:q:v110                        velocity for this note only
//   c4+e4+g4:h                       a chord
//   c4                               without a length: the previous note's
//                                    or rest's length (a quarter at first)
//   c4:w~ c4:h                       a tie: the note goes on through the
//                                    next note or chord, which must hold it
//   c4~+e4:q                         a tie of c4 alone
//   r:q  r                           a rest
//   vel 90                           velocity of the notes that follow
//                                    (1..127; 100 at the start of a block)
//   program bass  program "lead 2"  program 3
//                                    by the name the sound file gives it or
//                                    by number; it must be defined there
//   cc 3 64                          controller 1..7, value byte 0..255
//   mod 64  volume 100               controllers 1 and 7 by name, 0..127
//   bend 8192                        pitch bend 0..16383 (8192 centre)
//   cc 3 0..127 2w every 6           a ramp: from 0 to 127 over two whole
//   volume 100..0 h every s          notes, a step every 6 ticks (or every
//   bend 8192..16383 q               16th); the last step lands on the end
//                                    value at the end; steps that repeat a
//                                    value are left out; every 1 tick when
//                                    no step is given
//   play riff  play riff x4 -12      a pattern, optionally repeated and
//                                    transposed by semitones
//   |                                a bar check: the cursor must be on a
//                                    bar line
// A key that starts again on its channel while a note of it still sounds is
// a mistake in this friendly form, and so is a tie that is not continued.
// Friendly keys and velocities are 0..127 as in MIDI.
//
// The exact form, one event at the cursor, with bytes 0..255 (the image
// stores running values modulo 256, so larger keys and velocities occur):
//   on 60 100     a note event      off 60    a note event of velocity 0
//   bend 0 64     low and high bytes; cc, program and the rest as above
// A decompiled score is mostly `@TICK` and one such event or one note per
// line.
//
// Patterns, defined anywhere in the file at the top level:
//   pattern riff { c3:e c3 g3:q | }
// hold the same statements as a channel block. A pattern lasts up to the
// furthest point its cursor reaches; repeats follow each other. It starts
// with its player's velocity and transposition and a quarter as the
// length; patterns may play other patterns, but not themselves.
//
// Limits: a score makes at most 524288 channel events, and playing it takes
// at most 2097152 steps, a step for each statement, each key of a note or
// chord and each repeat of a pattern, every time it plays; patterns play
// each other at most 64 deep. The statements of the channel blocks alone
// are counted as they are read, so that a score past the steps there is
// refused before the rest is kept.
//
// Memory: reading a score takes at most kScoreMemoryPerByte bytes for each
// byte of its text (the text itself included), plus what the fixed limits
// of events and steps cost; a statement is kept in a record of 12 bytes,
// and a note's key in one of 8, with the places of words as offsets into the
// text. Time: near linear in the text, with name suggestions only for the
// first errors kept (see SourceErrors).
//
// The reader is a front end in authoring/score/: ScoreLexer cuts the text
// into tokens, ScoreParser and BlockParser make the syntax of ScoreSyntax.h
// from them, resolvePrograms (ScorePrograms) gives program names and numbers
// their programs in the sound file, and ScorePerformer gives times, patterns
// and limits their meaning over a BarGrid. ScoreWriter writes a song back.
#pragma once

#include <string>

#include "authoring/SongWriter.h"
#include "authoring/SourceError.h"

namespace orvel {

// See "Memory" above: a score of a bar check or a rest every byte or two
// comes nearest.
constexpr size_t kScoreMemoryPerByte = 16;

struct ScoreSource {
    std::string soundsPath;  // as written in the score, relative to the score's folder
    int soundsLine = 0, soundsColumn = 0;  // where the score writes it, for messages about the file
};

// Reads the score at `path` (its text is `text`) into the time division,
// song length, tempo and channel events of `song` (replacing what those held
// before); program names resolve against song.patches (read from the sound
// file first, whose path comes from scanScoreHeader), and the programs that
// exist are those of song.patches, or of song.rawBank's offset table when
// the bank is raw. Returns false with every mistake in `errors`, leaving
// `song` as it was.
bool readScore(const std::string& path, const std::string& text, SongWriter& song,
               SourceErrors& errors);

// Finds the sound file named by the score's header without reading the rest.
bool scanScoreHeader(const std::string& path, const std::string& text, ScoreSource& header,
                     SourceErrors& errors);

// The score of `song`, naming `soundsPath`: readScore of the result gives
// back the same time division, song length, tempo and events, in the same
// order within each tick, so that build() gives the same image. That holds
// for every song that builds, has at most 524288 channel events and whose
// program changes select programs of its bank (which every valid image does).
std::string writeScore(const SongWriter& song, const std::string& soundsPath);

}  // namespace orvel
