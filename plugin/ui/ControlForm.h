// What an editor control edits and how it shows and steps its value: a
// byte of the selected program, of the global block, or a part of one of
// the program's modulation entries; its range and, for an enumerated byte,
// a flag or a modulation source or destination, its names in value order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvel {

enum class ControlTarget { none, programByte, globalByte, modSource, modAmount, modDestination };

struct ControlRef {
    ControlTarget target = ControlTarget::none;
    int index = 0;  // the byte (a PatchParam or a GlobalParam), or the modulation entry
    bool operator==(const ControlRef&) const = default;
};

// A control's values: min..max for a slider; for a choice, its names and
// the value each stands for (names empty for a slider).
struct ControlForm {
    int min = 0, max = 128;
    std::vector<std::string> names;
    std::vector<uint8_t> values;

    bool isChoice() const { return !values.empty(); }
    // The place of `value` among the names, or -1 when it has none.
    int indexOf(int value) const;
    // The name of `value`, or its number when it has none.
    std::string shown(int value) const;
    // The value `steps` steps from `value`, kept in the range or on the
    // names (a value without a name steps to the first name).
    int stepped(int value, int steps) const;
};

// The form of each kind of control: parameter bytes 0..128 and polyphony
// 0..255 as numbers, enumerated bytes by their names, flags as false and
// true; sources by the names the sound file writes (ccN, not controllerN);
// destinations by the parameter names of bytes 0..83; a modulation amount
// -64..191 as the sound file writes it (its byte less 64).
ControlForm formOf(const ControlRef& control);

}  // namespace orvel
