/*
 * Builds, for whatever a control edits, either a range or parallel lists of names and values, and
 * converts between a value, its name and its neighbours. formOf picks the builder by target.
 * names[i] always belongs to values[i], and a form without values counts as a slider.
 */
#include "plugin/ui/ControlForm.h"

#include <algorithm>

#include "authoring/sound/SoundNames.h"
#include "base/PatchParams.h"

namespace orvel {

namespace {

ControlForm byteForm(ByteKind kind, int max) {
    ControlForm form;
    form.max = max;
    if (kind == ByteKind::flag) {
        form.names = {"false", "true"};
        form.values = {0, 1};
    }
    for (const Choice& c : choicesOf(kind)) {
        form.names.emplace_back(c.name);
        form.values.push_back(c.value);
    }
    return form;
}

ControlForm sourceForm() {
    ControlForm form;
    // Keeps a name only when sourceName gives it back for its value, which drops other spellings
    // of the same source.
    for (const Choice& c : sourceNames())
        if (sourceName(c.value) == c.name) {
            form.names.emplace_back(c.name);
            form.values.push_back(c.value);
        }
    return form;
}

ControlForm destinationForm() {
    ControlForm form;
    for (int p = 0; p < kPatchPolyphony; ++p) {
        form.names.emplace_back(kPatchParamNames[p]);
        form.values.push_back(static_cast<uint8_t>(p));
    }
    return form;
}

}  // namespace

int ControlForm::indexOf(int value) const {
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] == value) return static_cast<int>(i);
    return -1;
}

std::string ControlForm::shown(int value) const {
    const int i = indexOf(value);
    return i >= 0 ? names[i] : std::to_string(value);
}

int ControlForm::stepped(int value, int steps) const {
    if (!isChoice()) return std::clamp(value + steps, min, max);
    const int i = indexOf(value);
    // A value without a name goes to place 0 whatever the steps are. With two names, place 1
    // stepped by 5 is clamped from 6 back to 1.
    return values[std::clamp(i < 0 ? 0 : i + steps, 0, static_cast<int>(values.size()) - 1)];
}

ControlForm formOf(const ControlRef& c) {
    switch (c.target) {
    case ControlTarget::programByte:
        return byteForm(patchKind(c.index), c.index == PatchParam::polyphony ? 255 : kMaxParamByte);
    case ControlTarget::globalByte: return byteForm(globalKind(c.index), kMaxParamByte);
    case ControlTarget::modSource: return sourceForm();
    case ControlTarget::modDestination: return destinationForm();
    case ControlTarget::modAmount: {
        ControlForm form;
        form.min = -64;
        form.max = 191;
        return form;
    }
    case ControlTarget::none: break;
    }
    return {};
}

}  // namespace orvel
