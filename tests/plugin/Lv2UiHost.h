// The plug-in's editor window in a host of our own, beside the plug-in that
// an Lv2Host runs, as a sequencer shows it: for tests under an X server
// (Xvfb with Mesa's software OpenGL).
//
// open() finds the plug-in's X11 UI with lilv, loads its binary and
// instantiates it embedded in a window of the given size that this host
// creates at 0,0 of the screen, with the features the framework's UI asks
// for: URID map and unmap, ui:parent, ui:portMap, ui:touch, ui:requestValue
// (which refuses) and options giving the sample rate and a scale factor of 1,
// so that the editor's pixels are its layout's.
//
// The UI's writes go to the plug-in: a float (protocol 0) sets that control
// input port, an atom:eventTransfer to the event input port is queued for the
// input sequence of the next run (the UI sends state changes so; the
// plug-in's worker, which the Lv2Host runs at once, applies them). After each
// run, every event of the plug-in's output sequence and every control port
// whose value changed is handed to the UI with port_event, as the plug-in
// sends its states to the UI.
//
// pump() is one turn of a host's loop: this connection's X events, the UI's
// idle call (the UI reads its own connection there), then one block of the
// plug-in with the MIDI messages due in it, its output appended to output().
// Tests wait for a condition with pumpUntil() and a bound on the turns, never
// for a time.
//
// Input is synthesized with XTest at window coordinates: the pointer moves,
// the button goes down and up, and the server delivers it to whatever window
// lies there, the editor's among them. screenshot() writes the window's
// pixels as PNG and counts their colours.
//
// One UI at a time per host; the Lv2Host must outlive it and be instantiated
// and activated before open().
#pragma once

#include <lv2/ui/ui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/plugin/GoldenEvents.h"
#include "tests/plugin/Lv2Host.h"

namespace orvel::testing {

class Lv2UiHost {
public:
    // Why no X server with GLX can be reached through $DISPLAY; empty when one can.
    static std::string whyNoDisplay();

    explicit Lv2UiHost(Lv2Host& dsp, double rate = 44100.0);
    ~Lv2UiHost();
    Lv2UiHost(const Lv2UiHost&) = delete;
    Lv2UiHost& operator=(const Lv2UiHost&) = delete;

    // Creates and maps the parent window (width x height) and instantiates
    // the UI in it; false with the reason in `error`.
    bool open(int width, int height, std::string& error);

    // One turn of the loop (see above), `frames` frames of the plug-in.
    void pump(uint32_t frames = 256);
    // Pumps until `done` holds, at most `turns` times; whether it held.
    bool pumpUntil(const std::function<bool()>& done, int turns = 2000, uint32_t frames = 256);

    // The pointer to (x, y) of the window, the first button down or up;
    // each followed by a few turns, so that the editor sees every step.
    void pointerTo(int x, int y);
    void button(bool down);
    // A click of the first button at (x, y), then `turns` turns.
    void click(int x, int y, int turns = 20);
    // Presses at `from`, moves in `steps` even steps to `to` and releases
    // there, then `turns` turns.
    void drag(int fromX, int fromY, int toX, int toY, int steps = 8, int turns = 20);

    // The window's pixels (0xRRGGBB, row by row) and how many distinct
    // colours they hold.
    struct Picture {
        int width = 0, height = 0;
        std::vector<uint32_t> pixels;
        size_t colours = 0;
    };
    // Reads the window's pixels and writes them as a PNG file at `path`;
    // false with a reason.
    bool screenshot(const std::string& path, Picture& picture, std::string& error);

    // MIDI messages for the plug-in, at sample positions counted from its
    // first run under this host (position()); messages due before the next
    // block starts are sent at its first frame.
    void play(const std::vector<TimedMessage>& messages);
    uint64_t position() const { return position_; }
    // Every frame the plug-in rendered under this host, interleaved stereo.
    const std::vector<float>& output() const { return output_; }

    // The state changes the UI sent to the plug-in, in order: key, value.
    const std::vector<std::pair<std::string, std::string>>& statesSent() const { return statesSent_; }

private:
    struct XConnection;  // the X connection, kept out of this header
    void routeOutputs();
    void write(uint32_t port, uint32_t size, uint32_t protocol, const void* buffer);

    Lv2Host& dsp_;
    double rate_;
    XConnection* x_ = nullptr;
    void* library_ = nullptr;
    const LV2UI_Descriptor* descriptor_ = nullptr;
    LV2UI_Handle ui_ = nullptr;
    const LV2UI_Idle_Interface* idle_ = nullptr;
    unsigned long window_ = 0;
    int width_ = 0, height_ = 0;
    uint32_t eventsIn_ = 0, eventsOut_ = 0;
    LV2_URID eventTransfer_ = 0, keyValue_ = 0;
    std::vector<float> sentControls_;
    std::vector<bool> controlSent_;
    std::vector<TimedMessage> midi_;
    size_t nextMidi_ = 0;
    uint64_t position_ = 0;
    std::vector<float> output_;
    std::vector<std::pair<std::string, std::string>> statesSent_;
    bool idleEnded_ = false;

    // The features' data, which the UI may keep for its lifetime.
    LV2_URID_Unmap unmap_{};
    LV2UI_Port_Map portMap_{};
    LV2UI_Touch touch_{};
    LV2UI_Request_Value requestValue_{};
    float sampleRate_ = 0, scaleFactor_ = 1;
    LV2_Options_Option options_[3]{};
    LV2_Feature features_[7]{};
    const LV2_Feature* featureList_[8]{};
};

}  // namespace orvel::testing
