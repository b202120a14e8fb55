/*
 * Loads a plug-in's X11 editor into a window created here and stands between it and the running
 * Lv2Host. open() sets up everything the other calls use, so it must succeed before any of them
 * except whyNoDisplay(). From then on pump() drives the exchange: the editor's idle call may write
 * controls and atoms towards the plug-in, one block runs, and routeOutputs() hands the results
 * back. The input calls send XTest events and then pump, so a click also advances the audio
 * position. play() only queues messages, which later turns consume.
 */
#include "tests/plugin/Lv2UiHost.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>
#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace orvel::testing {

// Allocated in open() before the connection is tried, so a non-null x_ can still hold a null
// display; the destructor tests both.
struct Lv2UiHost::XConnection {
    ::Display* display = nullptr;
};

namespace {

// The key and value of the framework's key-value atom: both zero-ended.
std::pair<std::string, std::string> keyValue(const LV2_Atom* atom) {
    const char* body = static_cast<const char*>(LV2_ATOM_BODY_CONST(atom));
    // Both searches are bounded by the atom's size, so a missing zero cannot lead past the body.
    // For the six bytes "ab", 0, "cd", 0 the key length is 2, the value starts at offset 3 and is
    // searched within the 3 bytes left. A body that ends with the key, or has no zero at all,
    // gives an empty value.
    const size_t keyLength = strnlen(body, atom->size);
    const std::string key(body, keyLength);
    if (keyLength + 1 >= atom->size) return {key, {}};
    const char* value = body + keyLength + 1;
    return {key, std::string(value, strnlen(value, atom->size - keyLength - 1))};
}

// The path of a file: URI ("" for any other scheme).
std::string filePath(const char* uri) {
    // lilv allocates the path, so it is copied into the string before lilv_free releases it.
    char* path = lilv_file_uri_parse(uri, nullptr);
    std::string result = path ? path : "";
    lilv_free(path);
    return result;
}

}  // namespace

// Opens a connection of its own just for the question and closes it again, so it can be asked
// before a host exists. XTEST is required as well as GLX, because pointerTo() and button() depend
// on it.
std::string Lv2UiHost::whyNoDisplay() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return "DISPLAY is not set";
    ::Display* display = XOpenDisplay(name);
    if (!display) return std::string("cannot open the X display ") + name;
    int opcode = 0, event = 0, error = 0;
    std::string why;
    if (!XQueryExtension(display, "GLX", &opcode, &event, &error))
        why = std::string("the X display ") + name + " has no GLX extension";
    else if (!XQueryExtension(display, "XTEST", &opcode, &event, &error))
        why = std::string("the X display ") + name + " has no XTEST extension";
    XCloseDisplay(display);
    return why;
}

Lv2UiHost::Lv2UiHost(Lv2Host& dsp, double rate) : dsp_(dsp), rate_(rate) {}

// The order matters: the editor goes first, while its parent window and its code still exist, and
// the library is unloaded last because cleanup() runs inside it. Each step tests its own member,
// so this also tidies up after an open() that failed halfway.
Lv2UiHost::~Lv2UiHost() {
    if (ui_) descriptor_->cleanup(ui_);
    if (x_ && x_->display) {
        if (window_) XDestroyWindow(x_->display, window_);
        XCloseDisplay(x_->display);
    }
    delete x_;
    if (library_) dlclose(library_);
}

bool Lv2UiHost::open(int width, int height, std::string& error) {
    const LilvPlugin* plugin = dsp_.plugin();
    if (!plugin) {
        error = "no plug-in";
        return false;
    }
    LilvWorld* world = dsp_.world();
    LilvNode* x11Class = lilv_new_uri(world, LV2_UI__X11UI);
    const LilvUI* found = nullptr;
    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    // There is no break, so if several UIs are of the X11 class the last one listed is taken.
    LILV_FOREACH(uis, i, uis) {
        const LilvUI* ui = lilv_uis_get(uis, i);
        if (lilv_ui_is_a(ui, x11Class)) found = ui;
    }
    lilv_node_free(x11Class);
    if (!found) {
        lilv_uis_free(uis);
        error = "the plug-in has no X11 UI";
        return false;
    }
    // The URIs and paths are copied into strings here because `found` belongs to the collection
    // freed just below.
    const std::string uiUri = lilv_node_as_uri(lilv_ui_get_uri(found));
    const std::string binary = filePath(lilv_node_as_uri(lilv_ui_get_binary_uri(found)));
    const std::string bundle = filePath(lilv_node_as_uri(lilv_ui_get_bundle_uri(found)));
    lilv_uis_free(uis);

    // RTLD_NOW resolves function symbols at load, so an unresolved one fails here with a dlerror()
    // text instead of in the middle of a test.
    library_ = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        error = std::string("cannot load the UI: ") + dlerror();
        return false;
    }
    using DescriptorFunction = const LV2UI_Descriptor* (*)(uint32_t);
    const auto entry = reinterpret_cast<DescriptorFunction>(dlsym(library_, "lv2ui_descriptor"));
    if (!entry) {
        error = binary + " has no lv2ui_descriptor";
        return false;
    }
    // A binary may describe several UIs; the index runs until the URI matches or the entry
    // function returns null, which leaves descriptor_ null for the check below.
    for (uint32_t i = 0; (descriptor_ = entry(i)) != nullptr; ++i)
        if (uiUri == descriptor_->URI) break;
    if (!descriptor_) {
        error = binary + " does not describe " + uiUri;
        return false;
    }

    x_ = new XConnection;
    x_->display = XOpenDisplay(nullptr);
    if (!x_->display) {
        error = "cannot open the X display";
        return false;
    }
    width_ = width;
    height_ = height;
    const int screen = DefaultScreen(x_->display);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(x_->display, screen);
    attributes.event_mask = StructureNotifyMask | ExposureMask;
    window_ = XCreateWindow(x_->display, RootWindow(x_->display, screen), 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWBackPixel | CWEventMask, &attributes);
    XStoreName(x_->display, window_, "orvel editor test");
    XMapRaised(x_->display, window_);
    // The editor uses its own X connection, so the server must have processed the window's
    // creation before that connection names it as parent.
    XSync(x_->display, False);

    // The ports the UI's messages go to, and those the plug-in answers on.
    for (uint32_t i = 0; i < dsp_.portCount(); ++i) {
        if (dsp_.portSymbol(i) == "lv2_events_in") eventsIn_ = i;
        if (dsp_.portSymbol(i) == "lv2_events_out") eventsOut_ = i;
    }
    eventTransfer_ = dsp_.map(LV2_ATOM__eventTransfer);
    keyValue_ = dsp_.map("urn:distrho:KeyValueState");
    sentControls_.assign(dsp_.portCount(), 0.0f);
    // Marks no value as sent yet, so the first routeOutputs() reports each control port, even one
    // at 0.0 that equals the initial sentControls_.
    controlSent_.assign(dsp_.portCount(), false);

    // The callbacks are C function pointers, so the lambdas capture nothing and get this object
    // back through the handle.
    unmap_.handle = this;
    unmap_.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID urid) {
        return static_cast<Lv2UiHost*>(handle)->dsp_.unmap(urid);
    };
    portMap_.handle = this;
    portMap_.port_index = [](LV2UI_Feature_Handle handle, const char* symbol) -> uint32_t {
        const Lv2Host& dsp = static_cast<Lv2UiHost*>(handle)->dsp_;
        for (uint32_t i = 0; i < dsp.portCount(); ++i)
            if (dsp.portSymbol(i) == symbol) return i;
        return LV2UI_INVALID_PORT_INDEX;
    };
    touch_.handle = this;
    touch_.touch = [](LV2UI_Feature_Handle, uint32_t, bool) {};
    requestValue_.handle = this;
    requestValue_.request = [](LV2UI_Feature_Handle, LV2_URID, LV2_URID, const LV2_Feature* const*) {
        return LV2UI_REQUEST_VALUE_ERR_UNSUPPORTED;
    };
    sampleRate_ = static_cast<float>(rate_);
    scaleFactor_ = 1.0f;
    const LV2_URID floatType = dsp_.map(LV2_ATOM__Float);
    options_[0] = {LV2_OPTIONS_INSTANCE, 0, dsp_.map(LV2_PARAMETERS__sampleRate), sizeof(float), floatType,
                   &sampleRate_};
    options_[1] = {LV2_OPTIONS_INSTANCE, 0, dsp_.map(LV2_UI__scaleFactor), sizeof(float), floatType, &scaleFactor_};
    // An entry with key 0 and a null value ends the options array.
    options_[2] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    features_[0] = {LV2_URID__map, dsp_.uridMap()};
    features_[1] = {LV2_URID__unmap, &unmap_};
    // For ui:parent the feature's data is the window id itself, cast to a pointer, not the address
    // of a variable holding it.
    features_[2] = {LV2_UI__parent, reinterpret_cast<void*>(window_)};
    features_[3] = {LV2_UI__portMap, &portMap_};
    features_[4] = {LV2_UI__touch, &touch_};
    features_[5] = {LV2_UI__requestValue, &requestValue_};
    features_[6] = {LV2_OPTIONS__options, options_};
    for (int i = 0; i < 7; ++i) featureList_[i] = &features_[i];
    featureList_[7] = nullptr;

    LV2UI_Widget widget = nullptr;
    // `this` comes back as the controller in each write. The port indices and URIDs are set above,
    // so a write made during instantiate() is already routed correctly.
    ui_ = descriptor_->instantiate(
        descriptor_, kLv2PluginUri, bundle.c_str(),
        [](LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer) {
            static_cast<Lv2UiHost*>(const_cast<void*>(controller))->write(port, size, protocol, buffer);
        },
        this, &widget, featureList_);
    if (!ui_) {
        error = "the UI did not instantiate";
        return false;
    }
    // pump() calls idle_ without a null check, so a UI lacking the interface is refused here. ui_
    // is already set by then and the destructor cleans it up.
    if (descriptor_->extension_data)
        idle_ = static_cast<const LV2UI_Idle_Interface*>(descriptor_->extension_data(LV2_UI__idleInterface));
    if (!idle_) {
        error = "the UI has no idle interface";
        return false;
    }
    return true;
}

// The editor's way to the plug-in. Floats are copied out with memcpy, which needs no alignment of
// the buffer. A float write of another size, another protocol, or an atom for another port is
// dropped silently. Key-value atoms are recorded for statesSent() and still queued like the rest.
void Lv2UiHost::write(uint32_t port, uint32_t size, uint32_t protocol, const void* buffer) {
    if (protocol == 0) {
        if (size == sizeof(float)) {
            float value;
            std::memcpy(&value, buffer, sizeof(float));
            dsp_.setControl(port, value);
        }
        return;
    }
    if (protocol != eventTransfer_ || port != eventsIn_ || size < sizeof(LV2_Atom)) return;
    const auto* atom = static_cast<const LV2_Atom*>(buffer);
    if (atom->type == keyValue_) statesSent_.push_back(keyValue(atom));
    dsp_.queueAtom(atom);
}

void Lv2UiHost::routeOutputs() {
    const LV2_Atom_Sequence* sequence = dsp_.outputEvents();
    LV2_ATOM_SEQUENCE_FOREACH(sequence, event) {
        // The size passed covers the atom's header and its body: 8 + 12 = 20 bytes for a 12-byte
        // body. The event's time stamp is left out.
        descriptor_->port_event(ui_, eventsOut_, static_cast<uint32_t>(sizeof(LV2_Atom) + event->body.size),
                                eventTransfer_, &event->body);
    }
    for (uint32_t i = 0; i < dsp_.portCount(); ++i) {
        if (!dsp_.isControl(i)) continue;
        const float value = dsp_.control(i);
        // The comparison is exact, so the smallest change is reported while a steady value is sent
        // once.
        if (controlSent_[i] && sentControls_[i] == value) continue;
        controlSent_[i] = true;
        sentControls_[i] = value;
        descriptor_->port_event(ui_, i, sizeof(float), 0, &value);
    }
}

void Lv2UiHost::pump(uint32_t frames) {
    // The events are read and discarded: nothing here acts on them, but left unread they would
    // pile up in the queue.
    while (XPending(x_->display)) {
        XEvent event;
        XNextEvent(x_->display, &event);
    }
    // A non-zero result means the UI has closed. It is remembered so that idle() is not called
    // again, while the plug-in keeps running.
    if (!idleEnded_ && idle_->idle(ui_) != 0) idleEnded_ = true;
    // Messages already due go at the block's first frame.
    for (size_t i = nextMidi_; i < midi_.size() && midi_[i].position < position_; ++i) midi_[i].position = position_;
    dsp_.run(position_, frames, midi_, nextMidi_, output_);
    position_ += frames;
    routeOutputs();
}

bool Lv2UiHost::pumpUntil(const std::function<bool()>& done, int turns, uint32_t frames) {
    for (int i = 0; i < turns; ++i) {
        if (done()) return true;
        pump(frames);
    }
    return done();
}

void Lv2UiHost::pointerTo(int x, int y) {
    ::Display* display = x_->display;
    const int screen = DefaultScreen(display);
    // XTest's coordinates are the screen's: from the window's origin on it.
    int originX = 0, originY = 0;
    ::Window child;
    XTranslateCoordinates(display, window_, RootWindow(display, screen), 0, 0, &originX, &originY, &child);
    XTestFakeMotionEvent(display, screen, originX + x, originY + y, CurrentTime);
    // Makes the server handle the motion before the turns begin, so the editor can find the event
    // during them.
    XSync(display, False);
    for (int i = 0; i < 3; ++i) pump();
}

void Lv2UiHost::button(bool down) {
    XTestFakeButtonEvent(x_->display, 1, down ? True : False, CurrentTime);
    XSync(x_->display, False);
    for (int i = 0; i < 3; ++i) pump();
}

void Lv2UiHost::click(int x, int y, int turns) {
    // With 0 steps the loop in drag() is skipped, so its division by `steps` never happens and the
    // press and release share one point.
    drag(x, y, x, y, 0, turns);
}

void Lv2UiHost::drag(int fromX, int fromY, int toX, int toY, int steps, int turns) {
    pointerTo(fromX, fromY);
    button(true);
    // Multiplying before dividing makes the last step land exactly on the target. From 10 to 31 in
    // 8 steps, the first goes to 10 + 21 / 8 = 12 and the eighth to 10 + 168 / 8 = 31.
    for (int s = 1; s <= steps; ++s) pointerTo(fromX + (toX - fromX) * s / steps, fromY + (toY - fromY) * s / steps);
    button(false);
    for (int i = 0; i < turns; ++i) pump();
}

bool Lv2UiHost::screenshot(const std::string& path, Picture& picture, std::string& error) {
    picture = Picture{width_, height_, {}, 0};
    XImage* image = XGetImage(x_->display, window_, 0, 0, static_cast<unsigned>(width_),
                              static_cast<unsigned>(height_), AllPlanes, ZPixmap);
    if (!image) {
        error = "XGetImage failed";
        return false;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::unordered_set<uint32_t> seen;
    for (int y = 0; y < height_; ++y) {
        // The stride is in bytes and may exceed four times the width, so each row is located from
        // it.
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < width_; ++x) {
            // XGetPixel follows the image's own masks and byte order.
            const unsigned long pixel = XGetPixel(image, x, y);
            // Shifts the mask down to its lowest set bit and scales the channel to 0..255. Mask
            // 0xF800 gives shift 11 and maximum 31, so 31 becomes 255 and 16 becomes 131; 8-bit
            // channels stay as they are. Without the zero test, an empty mask would loop forever.
            const auto channel = [pixel](unsigned long mask) -> uint32_t {
                if (!mask) return 0;
                int shift = 0;
                while (!(mask & 1)) {
                    mask >>= 1;
                    ++shift;
                }
                return static_cast<uint32_t>(((pixel >> shift) & mask) * 255 / mask);
            };
            const uint32_t rgb =
                channel(image->red_mask) << 16 | channel(image->green_mask) << 8 | channel(image->blue_mask);
            row[x] = rgb;
            picture.pixels.push_back(rgb);
            seen.insert(rgb);
        }
    }
    XDestroyImage(image);
    // The pixels were written behind cairo's back, so it must be told before it reads the surface.
    cairo_surface_mark_dirty(surface);
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    picture.colours = seen.size();
    // Tested only after the surface is freed. When the PNG cannot be written, `picture` is still
    // completely filled.
    if (status != CAIRO_STATUS_SUCCESS) {
        error = path + ": " + cairo_status_to_string(status);
        return false;
    }
    return true;
}

void Lv2UiHost::play(const std::vector<TimedMessage>& messages) {
    midi_.insert(midi_.end(), messages.begin(), messages.end());
    // Sorts only what has not been sent, so nextMidi_ stays valid. The sort is stable: a note-off
    // queued before a note-on at the same position still goes first.
    std::stable_sort(midi_.begin() + static_cast<std::ptrdiff_t>(nextMidi_), midi_.end(),
                     [](const TimedMessage& a, const TimedMessage& b) { return a.position < b.position; });
}

}  // namespace orvel::testing
