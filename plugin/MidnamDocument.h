// The programs' names as a MIDI name document (MIDINameDocument XML), which
// a host reads to show the names of the programs a program change picks:
// one name set, assigned to all 16 channels, that lists every program of
// the bank (0..127, those a program change reaches) by number and name; a
// program without a name is listed as "Program N". `model` names this
// instance's device (a host keeps one document per model).
#pragma once

#include <string>
#include <vector>

namespace orvel {

std::string midnamDocument(const std::string& model, const std::vector<std::string>& names);

}  // namespace orvel
