// The editor window: the sound file's path and chooser, the channels and
// the bank's programs, the selected program's parameters by unit on pages,
// the globals, and the status line. What it shows and every edit come from
// EditorModel; this file turns pointer events into the model's calls and the
// model's results into the plug-in's states, and draws.
#include <DistrhoUI.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "authoring/ParamReference.h"
#include "authoring/SoundText.h"
#include "authoring/sound/SoundNames.h"
#include "base/GlobalParams.h"
#include "base/PatchParams.h"
#include "plugin/PluginParameters.h"
#include "plugin/SoundState.h"
#include "plugin/ui/ChoiceList.h"
#include "plugin/ui/ControlForm.h"
#include "plugin/ui/EditorLayout.h"
#include "plugin/ui/EditorModel.h"
#include "plugin/ui/Painter.h"
#include "plugin/ui/ProgramList.h"
#include "plugin/ui/Slider.h"
#include "plugin/ui/TabBar.h"
#include "plugin/ui/Tooltip.h"

START_NAMESPACE_DISTRHO

namespace {

using Clock = std::chrono::steady_clock;
using orvel::Box;
using orvel::EditorModel;
using orvel::EditorSend;
using orvel::Page;

// The output parameter "Program 1"; the programs of channels 2..16 follow.
constexpr uint32_t kFirstProgramOutput = orvel::PluginParam::kFirstProgram;
// While a slider is dragged, at most one edit per this time reaches the
// text (each one rewrites the file or the saved text and has the plug-in
// reload it); the last value is always sent on release.
constexpr auto kDragEditInterval = std::chrono::milliseconds(30);
// How often the shown file is looked at for changes made elsewhere.
constexpr auto kFollowInterval = std::chrono::milliseconds(200);
// How long the pointer rests on a control before its reference shows.
constexpr auto kTooltipDelay = std::chrono::milliseconds(500);
// Two presses on one control within this time: the second resets it.
constexpr uint kDoubleClickMillis = 400;

using orvel::ControlForm;
using orvel::ControlRef;
using Target = orvel::ControlTarget;

// Turns pointer, wheel, key and host events into calls on model_ and passes the resulting
// EditorSend to the plug-in through setState. A control is known by its ControlRef: controls()
// pairs each one on the page with its box, valueOf reads it, edit writes it, and send reports the
// result and repaints. Two modes last across events: open_ holds an opened list, which takes the
// next press, and drag_ with pending_ holds a slider being dragged, whose edits are spaced out in
// time.
class OrvelUI : public UI {
public:
    OrvelUI() : UI(static_cast<uint>(orvel::kEditorWidth), static_cast<uint>(orvel::kEditorHeight)) {
        loadSharedResources();
        // Both clocks start now, so the first look at the file and the first tooltip wait their
        // full interval.
        lastFollow_ = Clock::now();
        lastMotion_ = Clock::now();
    }

protected:
    void parameterChanged(uint32_t index, float value) override {
        // The outputs for the channels follow one another, so the first index plus 3 is channel 3,
        // counted from 0. Other indexes are ignored.
        if (index < kFirstProgramOutput || index >= kFirstProgramOutput + orvel::kEditorChannels) return;
        // Adding 0.5 before the cut rounds to the nearest program: 4.9999 gives 5, not 4.
        model_.setChannelProgram(static_cast<int>(index - kFirstProgramOutput), static_cast<int>(value + 0.5f));
        repaint();
    }

#if DISTRHO_PLUGIN_WANT_PROGRAMS
    // A preset's sounds arrive as its states (stateChanged).
    void programLoaded(uint32_t) override {}
#endif

    // Passes on the two states the editor shows. Any other key returns before the scroll positions
    // are checked and the window is repainted.
    void stateChanged(const char* key, const char* value) override {
        if (std::strcmp(key, orvel::kSoundFileKey) == 0)
            model_.setPath(value);
        else if (std::strcmp(key, orvel::kSoundTextKey) == 0)
            model_.setSavedText(value);
        else
            return;
        afterModelChange();
    }

    void uiIdle() override {
        const auto now = Clock::now();
        // Sends a value that onMotion held back because it came too soon after the last edit.
        // Without this, a pointer that stops while the button is down would leave its last value
        // unsent until the release.
        if (drag_.target != Target::none && pending_ && now - lastDragEdit_ >= kDragEditInterval) sendDrag();
        if (now - lastFollow_ >= kFollowInterval) {
            lastFollow_ = now;
            // The timer does not reread the file during a drag, so the controls do not change
            // under the pointer between edits. The model still looks at the file itself before
            // each edit.
            if (drag_.target == Target::none && model_.followFile()) afterModelChange();
        }
        const bool rested = now - lastMotion_ >= kTooltipDelay;
        // Repaints only when the tooltip comes or goes, not on each idle call.
        if (rested != tooltipShown_) {
            tooltipShown_ = rested;
            repaint();
        }
    }

    void uiFileBrowserSelected(const char* filename) override {
        // The chooser gives null when it is cancelled, and the current sounds then stay.
        if (filename == nullptr) return;
        setState(orvel::kSoundFileKey, filename);
        // Shows the file at once without waiting for the plug-in. If the same path is reported
        // back, setPath leaves it alone as long as the file is unchanged.
        model_.setPath(filename);
        afterModelChange();
    }

    void onNanoDisplay() override {
        const float s = scaleFactor();
        // From here on everything is drawn in layout units, the same ones that px_ and py_ are
        // kept in.
        scale(s, s);
        orvel::Painter p{*this};
        p.fill({0, 0, orvel::kEditorWidth, orvel::kEditorHeight}, orvel::theme::background);
        drawTopBar(p);
        programs_.draw(p, model_, px_, py_);
        tabs_.draw(p, px_, py_);
        if (tabs_.selected == Page::modulation)
            drawModPage(p);
        else
            drawControlPage(p);
        drawStatus(p);
        // Drawn last so that the list lies over the page. A tooltip is left out while a list is
        // open.
        if (open_) open_->list.drawOpen(p, open_->list.itemAt(px_, py_));
        else if (tooltipShown_) drawTooltip(p);
    }

    bool onMouse(const MouseEvent& ev) override {
        if (ev.button != 1) return false;
        const float s = scaleFactor();
        // Window pixels become layout units: in a window 1920 wide the scale is 2, and pixel 600
        // is x 300.
        const float x = static_cast<float>(ev.pos.getX()) / s, y = static_cast<float>(ev.pos.getY()) / s;
        px_ = x;
        py_ = y;
        if (!ev.press) {
            if (drag_.target != Target::none) {
                // Must come before drag_ is cleared, since sendDrag reads from it which control to
                // set.
                if (pending_) sendDrag();
                drag_ = {};
            }
            return true;
        }
        press(x, y, ev.time);
        repaint();
        return true;
    }

    bool onMotion(const MotionEvent& ev) override {
        const float s = scaleFactor();
        px_ = static_cast<float>(ev.pos.getX()) / s;
        py_ = static_cast<float>(ev.pos.getY()) / s;
        lastMotion_ = Clock::now();
        tooltipShown_ = false;
        if (drag_.target != Target::none) {
            // Uses the box kept from the press, so the drag goes on when the pointer leaves the
            // slider. A newer value replaces one still waiting, and only the latest is sent.
            pending_ = sliderValue(dragBox_, px_);
            if (Clock::now() - lastDragEdit_ >= kDragEditInterval) sendDrag();
        }
        repaint();
        return true;
    }

    // Escape closes an opened list without a choice.
    bool onKeyboard(const KeyboardEvent& ev) override {
        if (!ev.press || ev.key != kKeyEscape || !open_) return false;
        open_.reset();
        repaint();
        return true;
    }

    bool onScroll(const ScrollEvent& ev) override {
        const float s = scaleFactor();
        const float x = static_cast<float>(ev.pos.getX()) / s, y = static_cast<float>(ev.pos.getY()) / s;
        // Reduces the wheel's movement to one step up, one step down or none, however large the
        // delta is.
        const int step = ev.delta.getY() > 0 ? 1 : ev.delta.getY() < 0 ? -1 : 0;
        // An opened list swallows the wheel, so the page beneath it cannot change while a choice
        // is being made.
        if (step == 0 || open_) return true;
        // What is under the pointer decides what the wheel does: left of the page area it scrolls
        // the programs, over a control it steps the value, and elsewhere on the modulation page it
        // scrolls the entries. Wheel up raises a value but lowers a scroll position.
        if (x < orvel::pageArea().x) {
            programs_.scroll = std::clamp(programs_.scroll - step, 0,
                                          orvel::ProgramList::maxScroll(model_.programCount()));
        } else if (const auto c = controlAt(x, y)) {
            setValue(*c, valueOf(*c) + step);
        } else if (tabs_.selected == Page::modulation) {
            modScroll_ = std::clamp(modScroll_ - step, 0, std::max(modCount() - orvel::kModRows, 0));
        }
        repaint();
        return true;
    }

private:
    // An opened list with the control it sets. The list reports an item's place, and form.values
    // at that place is the value to write, so the names in list and the values in form must stay
    // in the same order.
    struct OpenChoice {
        ControlRef control;
        orvel::ChoiceList list;
        ControlForm form;
    };

    // Taken from the width alone; the height has no part in it.
    float scaleFactor() const { return static_cast<float>(getWidth()) / orvel::kEditorWidth; }

    int modCount() const {
        const auto* patch = model_.selectedPatch();
        return patch ? static_cast<int>(patch->mods.size()) : 0;
    }

    void afterModelChange() {
        // The bank or the entries may have become fewer, so both scroll positions are brought back
        // into range. With 25 entries and 21 rows the last position is 4; after one is removed it
        // is 3.
        programs_.scroll = std::min(programs_.scroll, orvel::ProgramList::maxScroll(model_.programCount()));
        modScroll_ = std::min(modScroll_, std::max(modCount() - orvel::kModRows, 0));
        repaint();
    }

    // An edit that failed or had nothing to do sets no state, but the window is still refreshed so
    // that the model's status is shown.
    void send(const EditorSend& out) {
        if (out.kind == EditorSend::Kind::soundFile)
            setState(orvel::kSoundFileKey, out.value.c_str());
        else if (out.kind == EditorSend::Kind::soundText)
            setState(orvel::kSoundTextKey, out.value.c_str());
        afterModelChange();
    }

    // ---- what a control shows and sets

    // The value as the control shows it (a modulation amount -64..191).
    int valueOf(const ControlRef& c) const {
        // While its value waits to be sent, the dragged control shows that value rather than the
        // model's, so the slider keeps up with the pointer between edits.
        if (drag_ == c && pending_) return *pending_;
        const auto* patch = model_.selectedPatch();
        switch (c.target) {
        case Target::programByte: return patch ? patch->bytes[c.index] : 0;
        case Target::globalByte: return model_.globalByte(c.index);
        case Target::modSource:
        case Target::modAmount:
        case Target::modDestination: {
            // The entry may be gone since the reference was made, for instance after a reread of
            // the file; it then counts as 0.
            if (!patch || c.index >= static_cast<int>(patch->mods.size())) return 0;
            const auto& m = patch->mods[c.index];
            return c.target == Target::modSource ? m.source
                   : c.target == Target::modAmount ? m.amount - 64
                                                   : m.destination;
        }
        case Target::none: break;
        }
        return 0;
    }

    int defaultOf(const ControlRef& c) const {
        switch (c.target) {
        case Target::programByte: return orvel::kDefaultPatch[c.index];
        case Target::globalByte: return orvel::kDefaultGlobals[c.index];
        case Target::modAmount: return 0;
        // A source or destination has no default here. Its current value is returned, which
        // setValue takes as no change.
        default: return valueOf(c);
        }
    }

    // Sets a control to `value`; a choice steps by names from its value.
    void setValue(const ControlRef& c, int value) {
        const ControlForm form = orvel::formOf(c);
        const int now = valueOf(c);
        // For a choice the difference from the current value is a number of places in the list,
        // not of values: one wheel step is 1 and moves to the next name.
        value = form.isChoice() ? form.stepped(now, value - now) : std::clamp(value, form.min, form.max);
        // At the end of a range the clamped value equals the current one, so a further wheel step
        // there does not rewrite the text.
        if (value == now) return;
        send(edit(c, value));
    }

    // Writes a value as valueOf gives it, without a range check: callers must clamp it first or
    // take it from the control's form.
    EditorSend edit(const ControlRef& c, int value) {
        switch (c.target) {
        case Target::programByte: return model_.setProgramByte(c.index, value);
        case Target::globalByte: return model_.setGlobalByte(c.index, value);
        case Target::modSource:
        case Target::modAmount:
        case Target::modDestination: {
            const auto* patch = model_.selectedPatch();
            if (!patch || c.index >= static_cast<int>(patch->mods.size())) return {};
            // A copy, because the model takes a whole entry: the one field is changed and the
            // other two go back as they were.
            auto m = patch->mods[c.index];
            if (c.target == Target::modSource) m.source = static_cast<uint8_t>(value);
            // Undoes the shift in valueOf: -64 is stored as byte 0, and 191 as 255.
            if (c.target == Target::modAmount) m.amount = static_cast<uint8_t>(value + 64);
            if (c.target == Target::modDestination) m.destination = static_cast<uint8_t>(value);
            return model_.setModEntry(c.index, m);
        }
        case Target::none: break;
        }
        return {};
    }

    // Sends the waiting value of the drag. pending_ and drag_ must both be set when this is
    // called.
    void sendDrag() {
        lastDragEdit_ = Clock::now();
        const int value = *pending_;
        // Must be cleared before the comparison below: valueOf returns pending_ for the dragged
        // control while it is set, so the two values would always be equal and nothing would be
        // sent.
        pending_.reset();
        if (value != valueOf(drag_)) send(edit(drag_, value));
    }

    // Takes the range from drag_, so drag_ must name the slider before this is called.
    int sliderValue(const Box& box, float x) const {
        const ControlForm form = orvel::formOf(drag_);
        return orvel::sliderValue(box, x, form.min, form.max);
    }

    // ---- where the controls are

    // Every control of the page shown, with its box.
    std::vector<std::pair<ControlRef, Box>> controls() const {
        std::vector<std::pair<ControlRef, Box>> all;
        if (tabs_.selected == Page::modulation) {
            // Row r on the page shows entry modScroll_ + r, and the references hold the entry, not
            // the row. The loop ends at the last visible row or the last entry, whichever comes
            // first.
            for (int r = 0; r < orvel::kModRows && modScroll_ + r < modCount(); ++r) {
                all.push_back({{Target::modSource, modScroll_ + r}, orvel::modSource(r)});
                all.push_back({{Target::modAmount, modScroll_ + r}, orvel::modAmount(r)});
                all.push_back({{Target::modDestination, modScroll_ + r}, orvel::modDestination(r)});
            }
            return all;
        }
        const Target target = tabs_.selected == Page::globals ? Target::globalByte : Target::programByte;
        // Without a program there are no bytes to edit, so a page of program bytes offers no
        // controls. The globals page does not depend on one.
        if (target == Target::programByte && !model_.selectedPatch()) return all;
        for (const auto& slot : orvel::pageLayout(tabs_.selected).controls)
            all.push_back({{target, slot.param}, slot.control});
        return all;
    }

    std::optional<ControlRef> controlAt(float x, float y) const {
        for (const auto& [c, box] : controls())
            if (box.contains(x, y)) return c;
        return std::nullopt;
    }

    // ---- a press

    void press(float x, float y, uint time) {
        // Measured from the last press anywhere, even one that hit no control; whether the same
        // control was hit is tested further down.
        const bool again = time - lastPressTime_ < kDoubleClickMillis;
        lastPressTime_ = time;
        // An opened list takes the press whatever lies beneath it. A press outside the items only
        // closes it.
        if (open_) {
            const int item = open_->list.itemAt(x, y);
            // Copied because the list is closed before the edit, while the edit still needs its
            // control and values.
            const OpenChoice chosen = *open_;
            open_.reset();
            if (item >= 0) send(edit(chosen.control, chosen.form.values[item]));
            return;
        }
        if (orvel::fileButton().contains(x, y)) {
            // The framework's chooser takes no filter of names: its title
            // asks for a sound file, and a file that is none is reported
            // by the plug-in in the status line.
            FileBrowserOptions options;
            options.title = "Open a sound file (.toml)";
            const std::string folder =
                model_.path().empty() ? std::string() : std::filesystem::path(model_.path()).parent_path().string();
            // startDir only points into folder, so folder has to live until the chooser has been
            // opened.
            if (!folder.empty()) options.startDir = folder.c_str();
            openFileBrowser(options);
            return;
        }
        Page page;
        if (orvel::TabBar::pageAt(x, y, page)) {
            tabs_.selected = page;
            return;
        }
        // A press on a channel selects the program it plays. The model clamps it: program 40 in a
        // bank of 10 selects program 9.
        if (const int c = orvel::ProgramList::channelAt(x, y); c >= 0) {
            selectProgram(model_.channelProgram(c));
            return;
        }
        if (const int p = programs_.programAt(x, y, model_.programCount()); p >= 0) {
            selectProgram(p);
            return;
        }
        // The add and remove buttons are not among controls(), so they are tested on their own
        // before the search for a control.
        if (tabs_.selected == Page::modulation && pressModPage(x, y)) return;
        const auto c = controlAt(x, y);
        if (!c) return;
        const bool doubled = again && lastPressed_ == *c;
        lastPressed_ = *c;
        const ControlForm form = orvel::formOf(*c);
        Box box{};
        for (const auto& [ref, b] : controls())
            if (ref == *c) box = b;
        // Comes before the test for a double press, so a second press on a choice never resets it.
        // An unnamed value gives -1, and no item is marked as current.
        if (form.isChoice()) {
            open_ = OpenChoice{*c, {box, form.names, form.indexOf(valueOf(*c))}, form};
            return;
        }
        // The first press has already set the value under the pointer; the second puts the default
        // in its place and returns before a drag can start.
        if (doubled) {
            setValue(*c, defaultOf(*c));
            return;
        }
        // A press sets the value under the pointer at once and starts a drag.
        drag_ = *c;
        dragBox_ = box;
        // Relies on drag_ being set just above, which gives the range. The value is then sent
        // without regard to the time since the last edit.
        pending_ = sliderValue(box, x);
        sendDrag();
    }

    // True when the press was used by a button, so that press() looks no further.
    bool pressModPage(float x, float y) {
        if (!model_.selectedPatch()) return false;
        if (orvel::modAdd().contains(x, y)) {
            // Byte 64 is shown as amount 0, so a new entry has no effect until its amount is
            // moved.
            send(model_.addModEntry({orvel::ModSource::velocity, 64, orvel::PatchParam::filterCutoff1}));
            // Scrolls to the end of the entries: with 22 of them and 21 rows the position is 1.
            modScroll_ = std::max(modCount() - orvel::kModRows, 0);
            return true;
        }
        for (int r = 0; r < orvel::kModRows && modScroll_ + r < modCount(); ++r)
            if (orvel::modRemove(r).contains(x, y)) {
                send(model_.removeModEntry(modScroll_ + r));
                // Returns at once, as the removal has changed the entries the loop counts through.
                return true;
            }
        return false;
    }

    // Selects a program and scrolls the list to show it.
    void selectProgram(int program) {
        model_.selectProgram(program);
        modScroll_ = 0;
        // Read back because the model may have clamped the program asked for. The list then moves
        // no further than needed: with 13 rows from position 0, program 20 gives 20 - 13 + 1 = 8,
        // and it is the bottom row.
        const int selected = model_.selected();
        if (selected < programs_.scroll)
            programs_.scroll = selected;
        else if (selected >= programs_.scroll + orvel::kProgramRows)
            programs_.scroll = selected - orvel::kProgramRows + 1;
    }

    // ---- drawing

    void drawTopBar(orvel::Painter& p) {
        const Box path = orvel::pathBox();
        p.fill(path, orvel::theme::panel);
        // With no path set, the source tells whether the built-in sounds or a saved text stand in
        // for the file.
        std::string shownPath = model_.path();
        if (shownPath.empty())
            shownPath = model_.source() == EditorModel::Source::builtIn ? "(no sound file: the built-in sounds)"
                                                                        : "(no sound file: the saved sound text)";
        p.text(path, shownPath, orvel::theme::text);
        const Box button = orvel::fileButton();
        p.fill(button, button.contains(px_, py_) ? orvel::theme::hover : orvel::theme::control);
        p.text(button, "open sound file...", orvel::theme::text, true);
    }

    void drawStatus(orvel::Painter& p) {
        const Box line = orvel::statusLine();
        p.fill(line, orvel::theme::panel);
        p.text({line.x + 6.0f, line.y, line.w - 12.0f, line.h}, model_.status(),
               model_.failed() ? orvel::theme::error : orvel::theme::dim);
    }

    void drawValue(orvel::Painter& p, const ControlRef& c, const Box& box, const Box& valueBox) {
        const ControlForm form = orvel::formOf(c);
        const int value = valueOf(c);
        const bool hovered = box.contains(px_, py_);
        if (form.isChoice()) {
            // The names are left empty because a closed box is drawn from the shown text alone.
            // valueBox is not used for a choice, which is why the modulation page can pass an
            // empty one.
            orvel::ChoiceList list{box, {}, form.indexOf(value)};
            list.drawClosed(p, form.shown(value), hovered);
            return;
        }
        // Stays lit during its own drag, even with the pointer outside the box.
        orvel::Slider{box, value, form.min, form.max, hovered || drag_ == c}.draw(p);
        p.text(valueBox, std::to_string(value), orvel::theme::text);
    }

    void drawControlPage(orvel::Painter& p) {
        // The same layout that controls() tests presses against, so what is drawn and what can be
        // pressed agree.
        const orvel::PageLayout layout = orvel::pageLayout(tabs_.selected);
        const bool globals = tabs_.selected == Page::globals;
        if (!globals && !model_.selectedPatch()) {
            p.text(orvel::pageArea(), "the sounds hold no programs", orvel::theme::dim);
            return;
        }
        for (const auto& h : layout.headings) p.text(h.box, h.title, orvel::theme::accent);
        for (const auto& slot : layout.controls) {
            const char* name = globals ? orvel::kGlobalParamNames[slot.param] : orvel::kPatchParamNames[slot.param];
            p.text(slot.label, name, orvel::theme::text);
            drawValue(p, {globals ? Target::globalByte : Target::programByte, slot.param}, slot.control, slot.value);
        }
    }

    void drawModPage(orvel::Painter& p) {
        if (!model_.selectedPatch()) {
            p.text(orvel::pageArea(), "the sounds hold no programs", orvel::theme::dim);
            return;
        }
        const Box head = orvel::modHeading();
        // The headings take their x from row 0's boxes and so stay over their columns when those
        // are moved.
        p.text({orvel::modSource(0).x, head.y, 130.0f, head.h}, "source", orvel::theme::accent);
        p.text({orvel::modAmount(0).x, head.y, 220.0f, head.h}, "amount (-64..191)", orvel::theme::accent);
        p.text({orvel::modDestination(0).x, head.y, 160.0f, head.h}, "destination", orvel::theme::accent);
        const int count = modCount();
        p.text({orvel::modRemove(0).x, head.y, 120.0f, head.h},
               std::to_string(count) + (count == 1 ? " entry" : " entries"), orvel::theme::dim);
        // Must count rows in the same way as controls() and pressModPage, or a press would reach
        // another entry than the one drawn there.
        for (int r = 0; r < orvel::kModRows && modScroll_ + r < count; ++r) {
            const int e = modScroll_ + r;
            drawValue(p, {Target::modSource, e}, orvel::modSource(r), {});
            drawValue(p, {Target::modAmount, e}, orvel::modAmount(r), orvel::modAmountValue(r));
            drawValue(p, {Target::modDestination, e}, orvel::modDestination(r), {});
            const Box remove = orvel::modRemove(r);
            p.fill(remove, remove.contains(px_, py_) ? orvel::theme::hover : orvel::theme::control);
            p.text(remove, "remove", orvel::theme::text, true);
        }
        const Box add = orvel::modAdd();
        p.fill(add, add.contains(px_, py_) ? orvel::theme::hover : orvel::theme::control);
        p.text(add, "add an entry", orvel::theme::text, true);
    }

    // Looks up the control under the pointer at each draw, so the text fits the page as it is now.
    // Bytes take their text from the reference tables, and the parts of a modulation entry have
    // fixed texts.
    void drawTooltip(orvel::Painter& p) {
        const auto c = controlAt(px_, py_);
        if (!c) return;
        orvel::Tooltip tip;
        switch (c->target) {
        case Target::programByte:
        case Target::globalByte: {
            const bool global = c->target == Target::globalByte;
            const char* name = global ? orvel::kGlobalParamNames[c->index] : orvel::kPatchParamNames[c->index];
            const orvel::ParamReference* ref = orvel::findReference(
                global ? orvel::globalParamReference() : orvel::programParamReference(), name);
            // A parameter without an entry in the reference shows no tooltip.
            if (!ref) return;
            tip.heading = std::string(name) + ": " + ref->values;
            tip.meaning = ref->meaning;
            break;
        }
        case Target::modSource:
            tip.heading = "source: velocity cc1..cc7 envelope1 envelope2 lfo1 lfo2 key";
            tip.meaning = "What moves the destination: the note's velocity, a controller, an envelope, an LFO or the key.";
            break;
        case Target::modAmount:
            tip.heading = "amount: -64..191";
            tip.meaning = "How far the source moves the destination; 0 does nothing, 64 is a depth of 1.";
            break;
        case Target::modDestination:
            tip.heading = "destination: a parameter of the program";
            tip.meaning = "The parameter byte the source moves, on its 0..128 scale.";
            break;
        case Target::none: return;
        }
        tip.draw(p, px_, py_);
    }

    EditorModel model_;
    orvel::TabBar tabs_;
    orvel::ProgramList programs_;
    // The entry shown in the top row of the modulation page; selecting a program sets it back to
    // 0.
    int modScroll_ = 0;
    float px_ = -1.0f, py_ = -1.0f;  // the pointer, in layout coordinates
    std::optional<OpenChoice> open_;
    // The slider being dragged; target none means that no drag is going on.
    ControlRef drag_;
    // The slider's box as it was at the press, used for the whole drag.
    Box dragBox_{};
    std::optional<int> pending_;  // the dragged value not sent yet
    Clock::time_point lastDragEdit_{};
    Clock::time_point lastFollow_;
    Clock::time_point lastMotion_;
    bool tooltipShown_ = false;
    uint lastPressTime_ = 0;
    // Starts with target none, which no control on a page has, so the very first press cannot
    // count as a double one.
    ControlRef lastPressed_;

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OrvelUI)
};

}  // namespace

// The framework calls this to make the window's UI and takes ownership of the object.
UI* createUI() { return new OrvelUI(); }

END_NAMESPACE_DISTRHO
