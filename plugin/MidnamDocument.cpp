/*
 * Builds the whole document in one string, front to back: fixed text, two loops over the channels,
 * one over the programs, then the closing tags. The result depends on the two arguments alone, and
 * nothing is kept between calls. The channel assignments refer to the name set by its name,
 * Programs, so that spelling must match the set defined further down.
 */
#include "plugin/MidnamDocument.h"

#include <algorithm>

namespace orvel {

namespace {

// A size_t, because std::min below needs both arguments of one type.
constexpr size_t kProgramChanges = 128;  // a program change carries 0..127
constexpr int kChannels = 16;

// Text for an attribute between double quotes. Control characters, which
// XML 1.0 does not allow, become spaces.
std::string escaped(const std::string& text) {
    // One pass over the input, so the ampersand of an entity just written is not escaped again.
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        // Without the cast, where char is signed, the bytes of UTF-8 letters (0x80 and up) would
        // count as negative and turn into spaces.
        default: out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
    }
    return out;
}

}  // namespace

std::string midnamDocument(const std::string& model, const std::vector<std::string>& names) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE MIDINameDocument PUBLIC \"-//MIDI Manufacturers Association//DTD MIDINameDocument 1.0//EN\" "
        "\"http://www.midi.org/dtds/MIDINameDocument10.dtd\">\n"
        "<MIDINameDocument>\n"
        "  <Author>orvel</Author>\n"
        "  <MasterDeviceNames>\n"
        "    <Manufacturer>orvel</Manufacturer>\n"
        "    <Model>" + escaped(model) + "</Model>\n"
        "    <CustomDeviceMode Name=\"Default\">\n"
        "      <ChannelNameSetAssignments>\n";
    // Channels count from 1 here, programs below from 0.
    for (int c = 1; c <= kChannels; ++c)
        xml += "        <ChannelNameSetAssign Channel=\"" + std::to_string(c) + "\" NameSet=\"Programs\"/>\n";
    xml +=
        "      </ChannelNameSetAssignments>\n"
        "    </CustomDeviceMode>\n"
        "    <ChannelNameSet Name=\"Programs\">\n"
        "      <AvailableForChannels>\n";
    for (int c = 1; c <= kChannels; ++c)
        xml += "        <AvailableChannel Channel=\"" + std::to_string(c) + "\" Available=\"true\"/>\n";
    xml +=
        "      </AvailableForChannels>\n"
        "      <PatchBank Name=\"Programs\">\n"
        "        <PatchNameList>\n";
    // 200 names give 128 entries; no names leave the list empty.
    const size_t count = std::min(names.size(), kProgramChanges);
    for (size_t p = 0; p < count; ++p) {
        const std::string number = std::to_string(p);
        // An empty name at index 5 is listed as "Program 5", the same number the program change
        // carries.
        const std::string name = names[p].empty() ? "Program " + number : names[p];
        xml += "          <Patch Number=\"" + number + "\" Name=\"" + escaped(name) + "\" ProgramChange=\"" + number +
               "\"/>\n";
    }
    xml +=
        "        </PatchNameList>\n"
        "      </PatchBank>\n"
        "    </ChannelNameSet>\n"
        "  </MasterDeviceNames>\n"
        "</MIDINameDocument>\n";
    return xml;
}

}  // namespace orvel
