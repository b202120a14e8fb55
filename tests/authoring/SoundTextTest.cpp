// The sound file: defaults for left-out bytes, the names of enumerated bytes
// and modulation sources, round trips of crafted and golden songs through
// writeSounds and readSounds, the written form, and the mistakes a reading
// reports with their places.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "authoring/SongWriter.h"
#include "authoring/SoundText.h"
#include "song/Song.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Golden.h"
#include "tests/support/SoundSections.h"

namespace orvel {
namespace {

using testing::expectSameSections;

namespace P = PatchParam;
namespace G = GlobalParam;

// No file of this name is opened. Reading takes the text itself, and the path only labels errors,
// which is why the expected messages below begin with "s.toml:".
const char* const kPath = "s.toml";

// The braces start the record at zero before the default bytes go in, so it has no name and no
// modulation entries. Tests use it both as a starting point and as the expected result for a
// [[program]] table that sets nothing.
SongWriter::PatchRecord defaultRecord() {
    SongWriter::PatchRecord p{};
    std::copy(kDefaultPatch.begin(), kDefaultPatch.end(), p.bytes);
    return p;
}

// The song read from `text`; a failed reading fails the test with its errors.
SongWriter readOk(const std::string& text) {
    // A fresh song, so whatever the caller finds in it came from the text or from the reader's
    // defaults.
    SongWriter song;
    SourceErrors errors;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns one. After a failed reading the song is still returned,
    // so a caller that needs an element checks the size or uses at().
    EXPECT_TRUE(readSounds(kPath, text, song, errors)) << errors.format() << "in:\n" << text;
    return song;
}

// The formatted errors of reading `text`, one per line.
std::string errorsOf(const std::string& text) {
    SongWriter song;
    SourceErrors errors;
    // Text that is accepted by mistake fails here with its source shown. The caller's comparison
    // then fails too, as no error was collected.
    EXPECT_FALSE(readSounds(kPath, text, song, errors)) << "accepted:\n" << text;
    return errors.format();
}

// writeSounds, then readSounds of the text.
SongWriter roundTrip(const SongWriter& song) {
    // The text is the only link between the two songs: reading goes into a new one, so a section
    // the writer forgets cannot survive from the original. Events are not in the text, so the
    // result has none.
    const std::string text = writeSounds(song);
    SongWriter back;
    SourceErrors errors;
    EXPECT_TRUE(readSounds(kPath, text, back, errors)) << errors.format() << "in:\n" << text;
    return back;
}

// A reading fills left-out globals with the defaults, so a song with an empty global block would
// come back with a full one. Round trips that are not about globals start here to compare equal.
SongWriter songWithDefaultGlobals() {
    SongWriter w;
    w.globals.assign(kDefaultGlobals.begin(), kDefaultGlobals.end());
    return w;
}

// ---------------------------------------------------------------- defaults

TEST(SoundText, LeftOutBytesTakeTheDefaults) {
    const SongWriter song = readOk(
        "[globals]\n"
        "reverbDecay = 38\n"
        "[[program]]\n"
        "oscMode1 = \"pulse\"\n"
        "oscVolume1 = 100\n"
        "[[program]]\n");
    // The expected block is built from the defaults with one byte changed, so the comparison also
    // catches a reading that disturbs a neighbouring byte or changes the length.
    std::vector<uint8_t> globals(kDefaultGlobals.begin(), kDefaultGlobals.end());
    globals[G::reverbDecay] = 38;
    EXPECT_EQ(song.globals, globals);
    ASSERT_EQ(song.patches.size(), 2u);
    SongWriter::PatchRecord first = defaultRecord();
    // "pulse" is the third oscillator mode counted from 0 (off, triangle, pulse), hence 2.
    first.bytes[P::oscMode1] = 2;
    first.bytes[P::oscVolume1] = 100;
    // Starting from a copy of the result makes all other sections equal by construction, so the
    // comparison below is about the programs. The globals were checked above.
    SongWriter want = song;
    want.patches = {first, defaultRecord()};
    expectSameSections(song, want);

    // Without any table: the default global block and nothing else.
    const SongWriter empty = readOk("");
    EXPECT_EQ(empty.globals, std::vector<uint8_t>(kDefaultGlobals.begin(), kDefaultGlobals.end()));
    EXPECT_TRUE(empty.patches.empty());
    EXPECT_TRUE(empty.texts.empty());
    // This tests whether the optional blocks are present, not what they hold: a block that is
    // present but empty would fail as well.
    EXPECT_FALSE(empty.rawBank || empty.rawSpeech);
}

// The defaults' promise: a program that only turns on a pulse oscillator is
// a steady, centred, unclipped note that dies away after its note off, and
// every other unit leaves it as the engine tests' plain patch (whose chain
// is clean) does once its low pass is bypassed.
TEST(SoundText, DefaultProgramPlaysAPlainNoteThatEnds) {
    const SongWriter song = readOk("[[program]]\noscMode1 = \"pulse\"\noscVolume1 = 100\n");
    SongWriter::PatchRecord reference = testing::plainPatch();
    // Mode 0 is "bypass". The program read from the text leaves its filter at the default, so the
    // reference must have its low pass off before the two can sound the same.
    reference.bytes[P::filterMode1] = 0;
    // Two separate engines get the same messages and render the same lengths, so any difference in
    // the output comes from the patches.
    testing::EngineFixture engine(song.patches), plain({reference});
    // Note on (0x90) on the first channel, key 60, velocity 100; 0x80 below is the matching note
    // off.
    engine.midi({0x90, 60, 100});
    plain.midi({0x90, 60, 100});
    // Half a second at 44100 Hz is 22050 frames. Left and right samples alternate, so the vector
    // holds two floats per frame, which is why the helper below reads index 2 * i + side.
    const std::vector<float> held = engine.render(44100 / 2);
    // Exact equality of every sample, with no tolerance. A default that has even a faint effect on
    // the sound shows up here.
    EXPECT_EQ(held, plain.render(44100 / 2));
    engine.midi({0x80, 60, 0});
    plain.midi({0x80, 60, 0});
    const std::vector<float> after = engine.render(2 * 44100);
    EXPECT_EQ(after, plain.render(2 * 44100));

    // RMS of the left and right samples of frames [from, to).
    const auto rms = [](const std::vector<float>& s, size_t from, size_t to, int side) {
        // Summed in double, since adding thousands of small squares in float would lose precision
        // that the 1e-6 comparison below depends on.
        double sum = 0;
        for (size_t i = from; i < to; ++i) sum += double(s[2 * i + side]) * s[2 * i + side];
        return std::sqrt(sum / double(to - from));
    };
    float peak = 0;
    for (float x : held) peak = std::max(peak, std::fabs(x));
    // The lower bound proves that the note sounds at all, as two silent engines would also compare
    // equal above. The upper bound is the check against clipping.
    EXPECT_GT(peak, 0.1f);
    EXPECT_LT(peak, 1.0f);
    // Full sustain, no LFO: the level stays where it is while the key is held.
    const double early = rms(held, 4410, 8820, 0), late = rms(held, 17640, 22050, 0);
    // Compares 0.1 to 0.2 s with 0.4 to 0.5 s on the left side. Starting at frame 4410 leaves the
    // attack out, and a ratio within one percent of 1 means no decay and no slow modulation.
    EXPECT_NEAR(late / early, 1.0, 0.01);
    // Equal loudness on both sides is what centred means here. Side 1 is right and side 0 is left,
    // over the same frames.
    EXPECT_NEAR(rms(held, 4410, 22050, 1), rms(held, 4410, 22050, 0), 1e-6);
    // Released within the two seconds: the last tenth of a second is silent.
    float tail = 0;
    // The last 4410 frames are 8820 floats, so the loop starts that far from the end and covers
    // both sides. The bound is a small level and not exact zero, so a decaying remainder below
    // 1e-4 passes.
    for (size_t i = after.size() - 2 * 4410; i < after.size(); ++i)
        tail = std::max(tail, std::fabs(after[i]));
    EXPECT_LT(tail, 1e-4f);
}

TEST(SoundText, ReadingReplacesTheSectionsAndKeepsTheEvents) {
    SongWriter song;
    song.note(3, 10, 60, 100);
    // The old sections are made unlike anything the new text gives: a block of 30 bytes, a second
    // program, a text and both raw blocks. Whatever is left over from them fails one of the checks
    // below.
    song.globals.assign(30, 1);
    song.patches = {defaultRecord(), defaultRecord()};
    song.texts = {"old"};
    song.rawBank = std::vector<uint8_t>{1, 2, 3};
    song.rawSpeech = std::vector<uint8_t>{4};
    SourceErrors errors;
    // The text names no globals, speech or raw table. Leaving a table out therefore resets that
    // section to its default or to nothing, and does not keep the old one.
    ASSERT_TRUE(readSounds(kPath, "[[program]]\npan = 1\n", song, errors)) << errors.format();
    EXPECT_EQ(song.globals, std::vector<uint8_t>(kDefaultGlobals.begin(), kDefaultGlobals.end()));
    ASSERT_EQ(song.patches.size(), 1u);
    EXPECT_EQ(song.patches[0].bytes[P::pan], 1);
    EXPECT_TRUE(song.texts.empty());
    EXPECT_FALSE(song.rawBank || song.rawSpeech);
    // Channel 3 still has its one note, and the note's field a is the key 60 given above. Callers
    // rely on this when they read sounds into a song whose events are already loaded.
    ASSERT_EQ(song.channels[3].notes.size(), 1u);
    EXPECT_EQ(song.channels[3].notes[0].a, 60);
}

// ---------------------------------------------------------------- names

// Every name stands for the value the unit gives that byte.
TEST(SoundText, EnumeratedNamesGiveTheUnitsValues) {
    struct Case {
        const char* table;  // "program" or "globals"
        const char* byte;
        std::vector<const char*> names;  // in value order from 0
    };
    // The position of a name in its list is the value expected for it, so "notch" at index 4 must
    // read as 4. A new name in the unit has to be added here at its own value, and reordering a
    // list changes what the test demands.
    const std::vector<Case> cases = {
        {"program", "oscMode1", {"off", "triangle", "pulse", "sine", "noise", "pm"}},
        {"program", "oscMode3", {"off", "triangle", "pulse", "sine", "noise", "pm"}},
        {"program", "filterMode1", {"bypass", "lowpass", "bandpass", "highpass", "notch", "all"}},
        {"program", "filterMode2", {"bypass", "lowpass", "bandpass", "highpass", "notch", "all"}},
        {"program", "filterRouting", {"single", "serial", "parallel"}},
        {"program",
         "distMode",
         {"off", "saturate", "clip", "crush", "reduce", "lowpass", "bandpass", "highpass", "notch",
          "all"}},
        {"program",
         "chDistMode",
         {"off", "saturate", "clip", "crush", "reduce", "lowpass", "bandpass", "highpass", "notch",
          "all"}},
        {"program", "lfoWave1", {"saw", "triangle", "square", "sine", "hold"}},
        {"program", "lfoWave2", {"saw", "triangle", "square", "sine", "hold"}},
        {"program", "lfoPolarity1", {"positive", "negative", "centred"}},
        {"program", "lfoPolarity2", {"positive", "negative", "centred"}},
        {"program", "effectOrder", {"distortionFirst", "delayFirst"}},
        {"program", "compMode", {"off", "peak", "rms"}},
        {"program", "compStereo", {"linked", "split"}},
        {"globals", "compMode", {"off", "peak", "rms"}},
        {"globals", "compStereo", {"linked", "split"}},
        // On/off bytes: false is 0, true is 1.
        {"program", "oscRing2", {"false", "true"}},
        {"program", "lfoKeySync1", {"false", "true"}},
        {"program", "lfoOneShot2", {"false", "true"}},
        {"program", "phaseReset", {"false", "true"}},
        {"program", "compAutoGain", {"false", "true"}},
        {"globals", "compAutoGain", {"false", "true"}},
    };
    for (const Case& c : cases) {
        const bool program = std::string(c.table) == "program";
        // The names compMode, compStereo and compAutoGain exist in both tables, so the table
        // decides which name list is searched. The result is the index of the byte in its block.
        const int byte = program ? findParamName(kPatchParamNames, kPatchPolyphony, c.byte)
                                 : findParamName(kGlobalParamNames, kGlobalParamCount, c.byte);
        // A negative index means that the name was not found. The test stops there, before the
        // value can be used as an index below.
        ASSERT_GE(byte, 0) << c.byte;
        for (size_t value = 0; value < c.names.size(); ++value) {
            const std::string name = c.names[value];
            // TOML booleans are written bare, while the other names are strings and need quotes:
            // oscRing2 = true, but oscMode1 = "pulse".
            const std::string written =
                name == "true" || name == "false" ? name : "\"" + name + "\"";
            const std::string named = std::string(program ? "[[program]]\n" : "[globals]\n") +
                                      c.byte + " = " + written + "\n";
            const SongWriter song = readOk(named);
            // at() throws when the reading gave no program or too short a block, so a failed
            // reading ends the test and does not read past the end.
            const uint8_t got = program ? song.patches.at(0).bytes[byte] : song.globals.at(byte);
            EXPECT_EQ(got, value) << c.table << " " << c.byte << " = " << written;
        }
    }
}

TEST(SoundText, ModulationSourceNamesGiveTheirNumbers) {
    // A controller can be written in two ways, "cc1" or "controller1", with the same number. cc4
    // and controller5 show that numbers other than 1 and 7 are accepted in both.
    const std::vector<std::pair<const char*, int>> cases = {
        {"velocity", ModSource::velocity},
        {"cc1", ModSource::controller1},
        {"cc4", 4},
        {"cc7", ModSource::controller7},
        {"controller1", ModSource::controller1},
        {"controller5", 5},
        {"controller7", ModSource::controller7},
        {"envelope1", ModSource::envelope1},
        {"envelope2", ModSource::envelope2},
        {"lfo1", ModSource::lfo1},
        {"lfo2", ModSource::lfo2},
        {"key", ModSource::key},
    };
    for (const auto& [name, number] : cases) {
        // One source changes per case while amount and destination stay fixed. The written amount
        // is the stored byte minus 64, and a destination name stands for the index of that program
        // byte.
        const SongWriter song = readOk(std::string("[[program]]\nmods = [{ source = \"") + name +
                                       "\", amount = -64, destination = \"compRelease\" }]\n");
        ASSERT_EQ(song.patches.at(0).mods.size(), 1u);
        const SongWriter::ModEntry m = song.patches[0].mods[0];
        EXPECT_EQ(m.source, number) << name;
        EXPECT_EQ(m.amount, 0) << name;  // the offset -64 is the stored byte 0
        EXPECT_EQ(m.destination, P::compRelease) << name;
    }
}

// ---------------------------------------------------------------- round trips

// Every parameter at every value 0..128: named and unnamed enumerated values,
// flags beyond 1, values equal to the defaults and the top of the scale; with
// polyphony across its range and names with characters that need escapes.
TEST(SoundText, RoundTripsEveryParameterValue) {
    // The default globals are needed for the comparison at the end, as an empty block would come
    // back filled.
    SongWriter song = songWithDefaultGlobals();
    const std::vector<std::string> names = {
        "lead",
        "with \"quotes\" and \\ backslash",
        "tab\there",
        "line\nbreak",
        "\x01 control \x7f",
        "ünïcode ♪",
        "#not a comment",
        "'single'",
    };
    // The upper limit is included, so there are 129 programs, and program v holds the value v in
    // all the bytes set by the memset. One round trip then covers every parameter with every
    // value.
    for (int v = 0; v <= kMaxParamByte; ++v) {
        SongWriter::PatchRecord p{};
        // Fills only the bytes ahead of polyphony, which share the scale 0..128. Polyphony has a
        // range of its own and is set on the next line.
        std::memset(p.bytes, v, kPatchPolyphony);
        // Spreads 129 programs over the whole byte. v = 64 gives 128 and v = 65 gives 129, and the
        // last, v = 128, gives 255. Without the subtraction it would be 256, which wraps to 0.
        p.bytes[P::polyphony] = static_cast<uint8_t>(v * 2 - (v > 64));  // 0 .. 255
        // Only every third program gets a name, so programs without one are covered too. The
        // number at the end keeps names unique, which the reader demands: v = 0 and v = 24 both
        // take the first name and become "lead0" and "lead24".
        if (v % 3 == 0)
            p.name = names[static_cast<size_t>(v / 3) % names.size()] + std::to_string(v);
        song.addPatch(p);
    }
    expectSameSections(roundTrip(song), song);
}

TEST(SoundText, RoundTripsEveryGlobalValue) {
    for (int v = 0; v <= kMaxParamByte; ++v) {
        SongWriter song;
        // The whole block gets one value per pass, so each global meets its named values, the
        // unnamed ones above them and its own default. The length is exactly the number of
        // globals, which keeps the block writable by name.
        song.globals.assign(kGlobalParamCount, static_cast<uint8_t>(v));
        expectSameSections(roundTrip(song), song);
    }
}

// Every source, amount and destination byte; 0, 1 and 255 entries.
TEST(SoundText, RoundTripsModulationEntries) {
    SongWriter song = songWithDefaultGlobals();
    SongWriter::PatchRecord full = defaultRecord();
    // 255 entries is the most that a program may hold. Sources and amounts run from 0 to 254 and
    // destinations from 255 down to 1; the single entry of the other program adds source 255,
    // amount 255 and destination 0, so no byte value is missing.
    for (int i = 0; i < 255; ++i)
        full.mods.push_back(
            {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i)});
    SongWriter::PatchRecord one = defaultRecord();
    one.mods = {{255, 255, 0}};
    // The default record in the middle has no entries at all, which also shows that entries do not
    // run over from one program into the next.
    song.patches = {full, defaultRecord(), one};
    expectSameSections(roundTrip(song), song);
}

TEST(SoundText, RoundTripsSpeechTexts) {
    std::vector<std::string> many;
    // Fills every slot, the largest number of texts that is accepted. The number in each text
    // makes a lost or swapped one visible.
    for (int i = 0; i < kSpeechTextSlots; ++i) many.push_back("!t" + std::to_string(i) + "_");
    // 4 + 4 + (8182 + 1) bytes: the largest block a single text may build.
    const std::string longest(8182, 'a');
    // No texts and one empty text are different songs and must stay apart. The last strings of the
    // third case are TOML's own multi-line quotes, which would end a string early if they were
    // written without care.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {""},
        {"!DHAX_ kwIH_k", "quote \" backslash \\ tab \t newline \n cr \r", "\x01\x1f\x7f",
         "ünïcode ♪ 😀", "'''", "\"\"\""},
        many,
        {longest},
    };
    for (const std::vector<std::string>& texts : cases) {
        SongWriter song = songWithDefaultGlobals();
        song.texts = texts;
        SCOPED_TRACE(std::to_string(texts.size()) + " texts");
        expectSameSections(roundTrip(song), song);
    }
}

// Texts that a TOML string cannot hold, or whose block breaks the limits,
// come back as the block they build.
TEST(SoundText, TextsAStringCannotHoldComeBackAsTheirBlock) {
    // One text more than there are slots, so each text is valid by itself and only the count
    // breaks the limit.
    std::vector<std::string> tooMany(kSpeechTextSlots + 1, "a");
    // In order: 0xff occurs nowhere in UTF-8, c0 af is an overlong form of a slash, ed a0 80
    // encodes a surrogate, and e2 99 lacks its third byte. The zero byte needs the explicit length
    // 11, or the string would end before it. The last text builds 4 + 4 + 8184 = 8192 bytes, one
    // more than the longest that fits.
    const std::vector<std::vector<std::string>> cases = {
        {"fine", "\xff not UTF-8"},        {"over\xc0\xaf long"},
        {"surrogate \xed\xa0\x80"},        {"cut short \xe2\x99"},
        {std::string("zero \0 byte", 11)}, tooMany,
        {std::string(8183, 'a')},  // a block of 8192 bytes
    };
    for (const std::vector<std::string>& texts : cases) {
        SongWriter song = songWithDefaultGlobals();
        song.texts = texts;
        SCOPED_TRACE(texts[0]);
        const SongWriter back = roundTrip(song);
        // One bad text turns the whole list into a block, so even "fine" in the first case does
        // not come back as a text. What is kept is the bytes of the block, not the list.
        EXPECT_TRUE(back.texts.empty());
        EXPECT_EQ(back.rawSpeech, song.buildSpeech());
    }
}

TEST(SoundText, RoundTripsRawSections) {
    // The name and the modulation entry make the first record differ from a default one, so a raw
    // bank built from it has more to carry than plain parameter bytes.
    SongWriter base = songWithDefaultGlobals();
    SongWriter::PatchRecord p = defaultRecord();
    p.name = "shared";
    p.mods = {{0, 100, P::envLevel1}};
    base.patches = {p, defaultRecord()};
    // Two offsets to one record: a bank that the programs cannot give.
    std::vector<uint8_t> shared = {8, 0, 0, 0, 8, 0, 0, 0};
    SongWriter single;
    single.patches = {p};
    // The bank of a single program is a four-byte offset followed by the record. Dropping those
    // four bytes and appending the rest puts the record at byte 8, just behind the two offsets,
    // which both say 8 in little-endian order.
    const std::vector<uint8_t> record = single.buildBank();
    shared.insert(shared.end(), record.begin() + 4, record.end());

    // An absent block (nullopt) and a present but empty one are separate states, so the fields are
    // optional vectors.
    struct Case {
        const char* what;
        std::optional<std::vector<uint8_t>> bank, speech;
        std::vector<uint8_t> globals;
        std::vector<std::string> texts;
    };
    std::vector<uint8_t> allBytes;
    for (int i = 0; i < 256; ++i) allBytes.push_back(static_cast<uint8_t>(i));
    // Global blocks come back raw when they are longer than the named parameters or hold bytes
    // above 128, such as 200 and 129 here. The bank and speech blocks need not be well formed:
    // allBytes is just the bytes 0 to 255 and must be carried unchanged.
    const std::vector<Case> cases = {
        {"shared records", shared, std::nullopt, base.globals, {}},
        {"empty bank and speech", std::vector<uint8_t>{}, std::vector<uint8_t>{}, base.globals, {}},
        {"raw speech beside texts", std::nullopt, allBytes, base.globals, {"a", "b"}},
        {"longer global block", std::nullopt, std::nullopt, std::vector<uint8_t>(30, 200), {}},
        {"largest global block",
         std::nullopt,
         std::nullopt,
         std::vector<uint8_t>(static_cast<size_t>(kMaxGlobalBlock), 129),
         {}},
        {"every section raw", allBytes, allBytes, allBytes, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts again from the base song, so its two programs are still there beside a
        // raw bank and both have to be written and read back together.
        SongWriter song = base;
        song.rawBank = c.bank;
        song.rawSpeech = c.speech;
        song.globals = c.globals;
        song.texts = c.texts;
        expectSameSections(roundTrip(song), song);
    }
}

// Each golden image's bank, global block and speech block come back byte
// for byte, and with the image's events the song builds the image again.
TEST(SoundText, RoundTripsTheGoldenSongs) {
    const std::string dir = testing::goldenDirectory();
    // Without the golden files the test is skipped and not passed, so the report shows that
    // nothing was checked.
    if (dir.empty()) GTEST_SKIP() << "golden files not present";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".bin") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++count;
        std::vector<uint8_t> image;
        ASSERT_TRUE(testing::readFile(entry.path().string(), image));
        const SongWriter original = SongWriter::fromImage(image.data(), image.size());
        // Starts as a copy because the text carries no events. Reading replaces the sound sections
        // and keeps the copied events, which the rebuilt image below needs.
        SongWriter back = original;
        SourceErrors errors;
        ASSERT_TRUE(readSounds(kPath, writeSounds(original), back, errors)) << errors.format();
        expectSameSections(back, original);
        // Stricter than the comparison of sections: the song that has been through the text must
        // also build to exactly the bytes it was loaded from.
        EXPECT_EQ(back.build(), image);
    }
    // A directory that exists but has no .bin file would otherwise pass without a single round
    // trip.
    EXPECT_GT(count, 0);
}

// ---------------------------------------------------------------- the written form

TEST(SoundText, WritesTheBytesThatDifferFromTheDefaultsByName) {
    // Starts from the defaults so that only the bytes changed below may appear in the text.
    SongWriter song = songWithDefaultGlobals();
    song.globals[G::reverbDecay] = 38;
    song.globals[G::compMode] = 2;
    song.texts = {"hi \"you\""};
    SongWriter::PatchRecord lead = defaultRecord();
    lead.name = "lead";
    lead.bytes[P::polyphony] = 4;
    lead.bytes[P::oscMode1] = 2;
    lead.bytes[P::oscVolume1] = 100;
    lead.bytes[P::oscMode2] = 6;  // a mode without a name
    lead.bytes[P::oscRing2] = 3;  // a flag beyond 1
    lead.bytes[P::lfoKeySync1] = 1;
    // The stored amount 127 is written as 63 and the stored 0 as -64. Source 13 and destination
    // 200 have no name, so they are written as plain numbers.
    lead.mods = {{ModSource::velocity, 127, P::envLevel1}, {13, 0, 200}};
    song.patches = {lead, defaultRecord()};
    // The comparison is of the whole text, so a change to a heading, the order or the spacing must
    // be made here as well. A group's heading appears only when one of its bytes is written. The
    // second program equals the defaults but still gets its table, as leaving it out would
    // renumber the programs after it.
    EXPECT_EQ(writeSounds(song),
              "# The programs, global block and speech texts of an orvel song. Bytes left\n"
              "# out take their defaults.\n"
              "\n"
              "[globals]\n"
              "# reverb\n"
              "reverbDecay = 38\n"
              "# master compressor\n"
              "compMode = \"rms\"\n"
              "\n"
              "[speech]\n"
              "texts = [\n"
              "  \"hi \\\"you\\\"\",\n"
              "]\n"
              "\n"
              "[[program]]\n"
              "program = 0\n"
              "name = \"lead\"\n"
              "polyphony = 4\n"
              "# oscillator 1\n"
              "oscMode1 = \"pulse\"\n"
              "oscVolume1 = 100\n"
              "# oscillator 2\n"
              "oscMode2 = 6\n"
              "oscRing2 = 3\n"
              "# LFO 1\n"
              "lfoKeySync1 = true\n"
              "mods = [\n"
              "  { source = \"velocity\", amount = 63, destination = \"envLevel1\" },\n"
              "  { source = 13, amount = -64, destination = 200 },\n"
              "]\n"
              "\n"
              "[[program]]\n"
              "program = 1\n");
}

TEST(SoundText, WritesRawSectionsAsHexadecimalLines) {
    SongWriter song;
    // 23 bytes are one more than the 22 named globals, which forces the raw form. The steps of 11
    // give a different value at each position, from 00 up to 22 * 11 = 242, written f2, so a
    // swapped byte would show.
    for (int i = 0; i < 23; ++i) song.globals.push_back(static_cast<uint8_t>(i * 11));
    // A line holds 32 bytes in groups of four, so the 33rd byte stands alone on a second line.
    song.rawBank = std::vector<uint8_t>(33, 0xAB);
    EXPECT_EQ(writeSounds(song),
              "# The programs, global block and speech texts of an orvel song. Bytes left\n"
              "# out take their defaults.\n"
              "\n"
              "[raw]\n"
              "# The image's bank as it is: it replaces the records of the programs above.\n"
              "bank = '''\n"
              "abababab abababab abababab abababab abababab abababab abababab abababab\n"
              "ab\n"
              "'''\n"
              "# The image's global block of 23 bytes.\n"
              "globals = '''\n"
              "000b1621 2c37424d 58636e79 848f9aa5 b0bbc6d1 dce7f2\n"
              "'''\n");
}

// ---------------------------------------------------------------- mistakes

std::string repeated(const std::string& piece, int n, const std::string& separator) {
    std::string out;
    // The separator goes before each piece but the first: three pieces of 'a' with a comma give
    // 'a','a','a' with none at the end.
    for (int i = 0; i < n; ++i) out += (i ? separator : "") + piece;
    return out;
}

TEST(SoundText, ReportsEachMistakeAtItsPlace) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string entry = "{ source = 0, amount = 0, destination = 0 }";
    // Lines and columns count from 1. An unknown key is reported at the key, a bad value at the
    // value: in oscMode1 = "pulze" the quote is column 12. An unknown table is reported at its
    // name, after the bracket. Cases at a limit go just past it: amounts span -64..191, the bytes
    // 0..255 less 64. The 44 digits of the last case make 22 bytes, a legal length, so only the
    // clash with [globals] is reported.
    const std::vector<Case> cases = {
        // Names.
        {"[[program]]\nfilterCutof1 = 3\n",
         "s.toml:2:1: unknown parameter 'filterCutof1' (did you mean 'filterCutoff1'?)"},
        {"[[program]]\nmodCount = 2\n",
         "s.toml:2:1: modCount is not set directly: it is the number of entries in mods"},
        {"[globals]\nreverbDecy = 3\n",
         "s.toml:2:1: unknown global 'reverbDecy' (did you mean 'reverbDecay'?)"},
        {"[[program]]\nreverbSend = 3\n",
         "s.toml:2:1: unknown parameter 'reverbSend' (did you mean 'reverbSendLevel'?)"},
        {"[globals]\nreverbSend = 3\n",
         "s.toml:2:1: unknown global 'reverbSend' ('reverbSendLevel' is a program parameter: set it "
         "in a [[program]])"},
        {"[[program]]\nreverbDecay = 3\n",
         "s.toml:2:1: unknown parameter 'reverbDecay' ('reverbDecay' is a global: set it in [globals])"},
        {"[global]\n", "s.toml:1:2: unknown table 'global' (did you mean 'globals'?)"},
        {"[sounds]\n",
         "s.toml:1:2: unknown table 'sounds' (the tables are globals, speech, program, raw)"},
        {"pan = 3\n",
         "s.toml:1:1: key outside the tables 'pan' (the tables are globals, speech, program, raw)"},
        {"[speech]\ntext = []\n",
         "s.toml:2:1: unknown key 'text' in [speech] (did you mean 'texts'?)"},
        {"[raw]\nbanks = ''\n", "s.toml:2:1: unknown key 'banks' in [raw] (did you mean 'bank'?)"},
        {"[[program]]\noscMode1 = \"pulze\"\n",
         "s.toml:2:12: unknown oscMode1 value 'pulze' (did you mean 'pulse'?)"},
        {"[[program]]\nfilterMode2 = \"comb\"\n",
         "s.toml:2:15: unknown filterMode2 value 'comb' (one of bypass, lowpass, bandpass, "
         "highpass, notch, all)"},
        {"[globals]\ncompMode = \"RMS\"\n",
         "s.toml:2:12: unknown compMode value 'RMS' (did you mean 'rms'?)"},
        // Ranges.
        {"[[program]]\noscVolume1 = 129\n", "s.toml:2:14: oscVolume1 = 129 is outside 0..128"},
        {"[[program]]\npan = -1\n", "s.toml:2:7: pan = -1 is outside 0..128"},
        {"[globals]\nmasterHighCut = 200\n", "s.toml:2:17: masterHighCut = 200 is outside 0..128"},
        {"[[program]]\npolyphony = 256\n", "s.toml:2:13: polyphony = 256 is outside 0..255"},
        // Types.
        {"[[program]]\npan = \"left\"\n",
         "s.toml:2:7: pan must be an integer 0..128, not a string"},
        {"[[program]]\noscVolume1 = 1.5\n",
         "s.toml:2:14: oscVolume1 must be an integer 0..128, not a floating-point number"},
        {"[[program]]\noscRing1 = \"yes\"\n",
         "s.toml:2:12: oscRing1 must be true, false or an integer 0..128, not a string"},
        {"[[program]]\ndistMode = true\n",
         "s.toml:2:12: distMode must be a name (off, saturate, clip, crush, reduce, lowpass, "
         "bandpass, highpass, notch, all) or an integer 0..128, not a boolean"},
        {"globals = 3\n", "s.toml:1:1: globals must be a table, written [globals], not an integer"},
        {"[program]\npan = 1\n",
         "s.toml:1:2: program must be an array of tables, written [[program]], not a table"},
        {"program = [1]\n", "s.toml:1:12: a program must be a table, not an integer"},
        // Program numbers and names.
        {"[[program]]\nprogram = 1\n",
         "s.toml:2:11: program = 1 here is program 0 (programs are numbered in file order from 0)"},
        {"[[program]]\nname = \"bass\"\n[[program]]\nname = \"bass\"\n",
         "s.toml:4:8: program 1 has the name 'bass' of program 0"},
        {"[[program]]\nname = \"\"\n",
         "s.toml:2:8: a program name may not be empty; leave name out instead"},
        // Modulation entries.
        {"[[program]]\nmods = [{ source = \"lfo3\", amount = 1, destination = 0 }]\n",
         "s.toml:2:20: unknown modulation source 'lfo3' (did you mean 'lfo1'?)"},
        {"[[program]]\nmods = [{ source = 256, amount = 1, destination = 0 }]\n",
         "s.toml:2:20: source = 256 is outside 0..255"},
        {"[[program]]\nmods = [{ source = 0, amount = 192, destination = 0 }]\n",
         "s.toml:2:32: amount = 192 is outside -64..191"},
        {"[[program]]\nmods = [{ source = 0, amount = -65, destination = 0 }]\n",
         "s.toml:2:32: amount = -65 is outside -64..191"},
        {"[[program]]\nmods = [{ source = 0, amount = 0, destination = \"envLevl1\" }]\n",
         "s.toml:2:49: unknown modulation destination 'envLevl1' (did you mean 'envLevel1'?)"},
        {"[[program]]\nmods = [{ source = 0, amount = 0, destination = \"cutoff\" }]\n",
         "s.toml:2:49: unknown modulation destination 'cutoff' (did you mean 'filterCutoff1'?)"},
        {"[[program]]\nmods = [{ source = 0, amount = 0, destination = \"polyphony\" }]\n",
         "s.toml:2:49: unknown modulation destination 'polyphony'"},
        {"[[program]]\nmods = [{ source = 0, amount = 0, destination = 256 }]\n",
         "s.toml:2:49: destination = 256 is outside 0..255"},
        {"[[program]]\nmods = [{ source = 0, amount = 0 }]\n",
         "s.toml:2:9: the modulation entry has no destination"},
        {"[[program]]\nmods = [{ source = 0, amount = 0, destination = 0, depth = 3 }]\n",
         "s.toml:2:52: unknown key 'depth' in a modulation entry (it holds source, amount, "
         "destination)"},
        {"[[program]]\nmods = [3]\n",
         "s.toml:2:9: a modulation entry must be a table { source, amount, destination }, not an "
         "integer"},
        {"[[program]]\nmods = [" + repeated(entry, 256, ", ") + "]\n",
         "s.toml:2:8: 256 modulation entries; a program holds at most 255"},
        // Speech texts.
        {"[speech]\ntexts = \"a\"\n",
         "s.toml:2:9: texts must be an array of strings, not a string"},
        {"[speech]\ntexts = [\"a\", 3]\n",
         "s.toml:2:15: a speech text must be a string, not an integer"},
        {"[speech]\ntexts = [\"a\\u0000b\"]\n",
         "s.toml:2:10: a speech text may not hold a zero byte"},
        {"[speech]\ntexts = [" + repeated("'a'", 257, ",") + "]\n",
         "s.toml:2:9: 257 speech texts; a song holds at most 256"},
        {"[speech]\ntexts = ['" + std::string(8183, 'a') + "']\n",
         "s.toml:2:9: the speech block of these texts is 8192 bytes; it must stay under 8192"},
        // Raw sections: a bad digit is shown where it stands when the string
        // has no escapes before it, else at the string.
        {"[raw]\nbank = '''\n0011\n22zz\n'''\n",
         "s.toml:4:3: raw bank: 'z' is not a hexadecimal digit"},
        {"[raw]\nbank = \"00 1x\"\n", "s.toml:2:13: raw bank: 'x' is not a hexadecimal digit"},
        {"[raw]\nbank = \"00\\u0020zz\"\n", "s.toml:2:8: raw bank: 'z' is not a hexadecimal digit"},
        {"[raw]\nspeech = \"abc\"\n",
         "s.toml:2:13: raw speech: an odd number of hexadecimal digits; this one has no pair"},
        {"[raw]\nspeech = 12\n",
         "s.toml:2:10: raw speech must be a string of hexadecimal digits, not an integer"},
        {"[raw]\nglobals = '0011'\n",
         "s.toml:2:11: raw globals of 2 bytes; the global block holds 22..16384"},
        {"[raw]\nglobals = '00'\n",
         "s.toml:2:11: raw globals of 1 byte; the global block holds 22..16384"},
        // The user's words shown printable and cut; a zero byte ends no name.
        {"[[program]]\n\"pan\\u0000x\" = 3\n", "s.toml:2:1: unknown parameter 'pan\\0x'"},
        {"[[program]]\n\"osc\\u001b[2J\" = 3\n", "s.toml:2:1: unknown parameter 'osc\\x1b[2J'"},
        {"[[program]]\n" + std::string(100000, 'f') + " = 1\n",
         "s.toml:2:1: unknown parameter '" + std::string(64, 'f') + "...'"},
        {"[[program]]\noscMode1 = \"" + std::string(100, 'p') + "\"\n",
         "s.toml:2:12: unknown oscMode1 value '" + std::string(64, 'p') +
             "...' (one of off, triangle, pulse, sine, noise, pm)"},
        {"[globals]\nreverbDecay = 1\n[raw]\nglobals = '" + std::string(44, '0') + "'\n",
         "s.toml:4:11: raw globals and [globals] both give the global block; keep one of them"},
    };
    // The full list of errors is compared, so a case also fails when its one mistake sets off a
    // second message.
    for (const Case& c : cases) EXPECT_EQ(errorsOf(c.text), c.error + "\n") << c.text;
}

// Columns count characters, not bytes; a character that is no digit is
// shown whole.
TEST(SoundText, ColumnsCountCharactersOfWiderEncodings) {
    // In the second line the 3 is the 17th character but the 19th byte, as ü and ï take two bytes
    // each. In the fourth, the note sign is three bytes long and must appear whole in the message,
    // not as its first byte.
    EXPECT_EQ(errorsOf("[speech]\ntexts = [\"ünï\", 3]\n[raw]\nbank = '00 ♪'\n"),
              "s.toml:2:17: a speech text must be a string, not an integer\n"
              "s.toml:4:12: raw bank: '♪' is not a hexadecimal digit\n");
}

TEST(SoundText, ReportsEveryMistakeInLineOrderAndLeavesTheSongAlone) {
    SongWriter song;
    song.patches = {defaultRecord()};
    // Three bytes are fewer than any reading would produce, so even filling in the defaults would
    // be noticed.
    song.globals = {1, 2, 3};
    // The mistakes lie in three tables, with correct lines between them. "pan = 1" is valid but
    // may not reach the song, because a reading with any error changes nothing.
    const std::string text =
        "[globals]\n"
        "reverbDecay = 300\n"
        "[[program]]\n"
        "pan = 1\n"
        "zzz = 1\n"
        "oscMode1 = \"sawtooth\"\n"
        "[speech]\n"
        "texts = [1]\n";
    SourceErrors errors;
    EXPECT_FALSE(readSounds(kPath, text, song, errors));
    // The order follows the lines of the text and not the kind of table. A word that is close to
    // no known name gets the list of choices, or for a parameter no hint at all.
    EXPECT_EQ(errors.format(),
              "s.toml:2:15: reverbDecay = 300 is outside 0..128\n"
              "s.toml:5:1: unknown parameter 'zzz'\n"
              "s.toml:6:12: unknown oscMode1 value 'sawtooth' (one of off, triangle, pulse, sine, "
              "noise, pm)\n"
              "s.toml:8:10: a speech text must be a string, not an integer\n");
    ASSERT_EQ(song.patches.size(), 1u);
    EXPECT_EQ(song.patches[0].bytes[P::pan], kDefaultPatch[P::pan]);
    EXPECT_EQ(song.globals, (std::vector<uint8_t>{1, 2, 3}));
}

// However many mistakes a file holds, the first kMaxErrors in line order
// are reported, though the keys' order is another.
TEST(SoundText, KeepsTheFirstMistakesOfMany) {
    std::string text = "[[program]]\n";
    for (int i = 0; i < 60; ++i) text.append("z").append(std::to_string(999 - i)).append(" = 1\n");
    SongWriter song;
    SourceErrors errors;
    EXPECT_FALSE(readSounds(kPath, text, song, errors));
    // The list must be exactly full: the 60 mistakes reach the limit, and none is stored beyond
    // it.
    ASSERT_EQ(errors.list.size(), SourceErrors::kMaxErrors);
    for (size_t i = 0; i < errors.list.size(); ++i)
        EXPECT_EQ(errors.list[i].format(), std::string("s.toml:")
                                               .append(std::to_string(i + 2))
                                               .append(":1: unknown parameter 'z")
                                               .append(std::to_string(999 - i))
                                               .append("'"));
}

TEST(SoundText, SkipsAByteOrderMark) {
    SongWriter song;
    SourceErrors errors;
    // EF BB BF is the byte order mark in UTF-8. The bracket that follows is no hexadecimal digit,
    // so it ends the last escape; a letter from a to f there would be taken into it.
    ASSERT_TRUE(readSounds(kPath, "\xEF\xBB\xBF[globals]\nreverbDecay = 3\n", song, errors)) << errors.format();
    EXPECT_EQ(song.globals[G::reverbDecay], 3);
}

TEST(SoundText, ReportsTomlSyntaxAtItsPlace) {
    SongWriter song;
    SourceErrors errors;
    EXPECT_FALSE(readSounds(kPath, "[[program]]\npan = 1\npan = 2\n", song, errors));
    ASSERT_EQ(errors.list.size(), 1u);
    EXPECT_EQ(errors.list[0].file, kPath);
    EXPECT_EQ(errors.list[0].line, 3);
    // The exact column and wording come from the parsing of TOML itself, so the test asks only for
    // a real column and for a message that names the key.
    EXPECT_GT(errors.list[0].column, 0);
    EXPECT_NE(errors.list[0].message.find("pan"), std::string::npos) << errors.list[0].message;
}

}  // namespace
}  // namespace orvel
