// How the editor's controls show and step their values: the forms of each
// kind of control (ranges, names in value order, the sources without their
// controllerN aliases), and stepping through a range and through names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/GlobalParams.h"
#include "base/PatchParams.h"
#include "plugin/ui/ControlForm.h"

namespace orvel {
namespace {

namespace P = PatchParam;
using T = ControlTarget;

// Each row pairs a control with what formOf must return for it. A row with count 0 expects a
// slider, because the loop derives the expected isChoice from count > 0.
TEST(ControlForm, FormsOfEachKindOfControl) {
    const struct {
        ControlRef control;
        // Compared for sliders alone; in the rows with names these two numbers are skipped by the
        // isChoice test below.
        int min, max;
        std::vector<std::string> firstNames;  // empty for a slider
        // The full number of names, while firstNames holds just the first few, which pins their
        // order without spelling out long lists.
        size_t count;                         // of names
    } cases[] = {
        {{T::programByte, P::oscVolume1}, 0, 128, {}, 0},
        {{T::programByte, P::polyphony}, 0, 255, {}, 0},
        {{T::programByte, P::oscMode2}, 0, 128, {"off", "triangle", "pulse"}, 6},
        {{T::programByte, P::lfoKeySync1}, 0, 128, {"false", "true"}, 2},
        {{T::programByte, P::compStereo}, 0, 128, {"linked", "split"}, 2},
        {{T::globalByte, GlobalParam::reverbDecay}, 0, 128, {}, 0},
        {{T::globalByte, GlobalParam::compMode}, 0, 128, {"off", "peak", "rms"}, 3},
        {{T::modAmount, 0}, -64, 191, {}, 0},
        {{T::modSource, 0}, 0, 128, {"velocity", "cc1", "cc2"}, 13},
        {{T::modDestination, 0}, 0, 128, {"pan", "transpose", "oscMode1"}, kPatchPolyphony},
    };
    for (const auto& c : cases) {
        const ControlForm form = formOf(c.control);
        const std::string what = "target " + std::to_string(static_cast<int>(c.control.target)) + " byte " +
                                 std::to_string(c.control.index);
        EXPECT_EQ(form.isChoice(), c.count > 0) << what;
        EXPECT_EQ(form.names.size(), c.count) << what;
        // A name and its value share an index, so the two lists must have the same length.
        ASSERT_EQ(form.values.size(), form.names.size()) << what;
        if (!form.isChoice()) {
            EXPECT_EQ(form.min, c.min) << what;
            EXPECT_EQ(form.max, c.max) << what;
        }
        for (size_t i = 0; i < c.firstNames.size(); ++i) EXPECT_EQ(form.names[i], c.firstNames[i]) << what;
    }
    const ControlForm sources = formOf({T::modSource, 0});
    // rfind from position 0 can match only at the start of the name, so this is a test for a
    // prefix.
    for (const std::string& name : sources.names) EXPECT_EQ(name.rfind("controller", 0), std::string::npos) << name;
    // shown takes a stored value, and where no name belongs to it the number's digits come back.
    EXPECT_EQ(sources.shown(12), "key");
    EXPECT_EQ(sources.shown(200), "200") << "a source number without a name";
    EXPECT_EQ(formOf({T::modDestination, 0}).shown(P::filterCutoff1), "filterCutoff1");
}

TEST(ControlForm, SteppingKeepsToTheRangeAndTheNames) {
    const ControlForm number = formOf({T::programByte, P::oscVolume1});
    const ControlForm amount = formOf({T::modAmount, 0});
    const ControlForm mode = formOf({T::programByte, P::oscMode1});  // off triangle pulse sine noise pm
    // The rows point at the three forms above, which must stay alive while the loop runs.
    const struct {
        const ControlForm* form;
        int value, steps, expected;
    } cases[] = {
        {&number, 64, 1, 65}, {&number, 128, 1, 128}, {&number, 0, -1, 0},   {&number, 5, -10, 0},
        {&amount, -64, -1, -64}, {&amount, 191, 1, 191}, {&amount, 0, 1, 1},
        {&mode, 0, 1, 1},     {&mode, 5, 1, 5},       {&mode, 0, -1, 0},     {&mode, 2, 2, 4},
        {&mode, 40, 1, 0},    // a value without a name steps to the first name
    };
    // A slider stops at its ends: 5 by -10 would be -5 and gives 0. A choice moves through its
    // names and stops there too: 2 by 2 gives 4, and 5 by 1 stays 5.
    for (const auto& c : cases)
        EXPECT_EQ(c.form->stepped(c.value, c.steps), c.expected) << c.value << " by " << c.steps;
}

}  // namespace
}  // namespace orvel
