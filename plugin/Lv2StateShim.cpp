// The LV2 module's entry, around the framework's: the same plug-in, with a
// state interface that leaves empty values out of a saved state and gives
// every key when one is restored, and the MIDI name interface through which
// a host shows the names of the programs.
//
// Saving: the framework saves every state key, an empty sound-file path
// among them. An empty value of type atom:Path is written by the host as the
// relative URI <>, which it resolves when the state is loaded again to the
// state file itself: the plug-in was then asked to load the host's
// state.ttl as its sounds. Left out, a key is absent from the saved state.
//
// Restoring: a key absent from a state is restored as the empty value, so
// that a state without a path (a preset, a project saved with no file)
// clears the path that was chosen before instead of keeping it. The
// framework's generated presets write every key as a string and under the
// prefix of either kind of key (readable by the host or not): a key is
// looked for under both, and a string stands for a path.
//
// MIDI names: the document (MidnamDocument.h) lists the programs the
// instance plays by their names; the host's update feature is called when
// the plug-in offers new sounds. The interface's layout and URIs are those
// the host that reads it defines.
//
// The framework's own descriptor function is renamed for this module (the
// build defines lv2_descriptor as orvel_dpf_lv2_descriptor for it), so the
// one the host finds is this one.
#include <lv2/lv2.h>
#include <lv2/atom/atom.h>
#include <lv2/state.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "plugin/InstanceLink.h"
#include "plugin/MidnamDocument.h"
#include "plugin/SoundState.h"

#undef lv2_descriptor

extern "C" const LV2_Descriptor* orvel_dpf_lv2_descriptor(uint32_t index);

namespace {

constexpr const char* kPluginUri = "urn:orvel:instrument";
// Where the framework keeps a key the host does not read.
constexpr const char* kInternalPrefix = "urn:distrho:";

constexpr const char* kMidnamInterfaceUri = "http://ardour.org/lv2/midnam#interface";
constexpr const char* kMidnamUpdateUri = "http://ardour.org/lv2/midnam#update";
struct MidnamInterface {
    char* (*midnam)(LV2_Handle instance);
    char* (*model)(LV2_Handle instance);
    void (*free)(char* text);
};
struct MidnamUpdate {
    void* handle;
    void (*update)(void* handle);
};

const LV2_Descriptor* framework = nullptr;
const LV2_State_Interface* frameworkState = nullptr;
LV2_Descriptor descriptor;
LV2_State_Interface state;
MidnamInterface midnamInterface;

// What the entry keeps of an instance.
struct Instance {
    orvel::InstanceLink link;
    std::string model;
    const MidnamUpdate* update = nullptr;
    const LV2_URID_Map* map = nullptr;  // the host's, from the instance's features
};
std::mutex instancesLock;
std::map<LV2_Handle, std::unique_ptr<Instance>> instances;
std::atomic<uint64_t> instancesMade{0};

void tellHost(void* context) {
    const auto* instance = static_cast<const Instance*>(context);
    if (instance->update && instance->update->update) instance->update->update(instance->update->handle);
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features) {
    try {
        auto instance = std::make_unique<Instance>();
        for (const LV2_Feature* const* f = features; f && *f; ++f) {
            if (std::strcmp((*f)->URI, kMidnamUpdateUri) == 0) instance->update = static_cast<const MidnamUpdate*>((*f)->data);
            if (std::strcmp((*f)->URI, LV2_URID__map) == 0) instance->map = static_cast<const LV2_URID_Map*>((*f)->data);
        }
        instance->link.changed = tellHost;
        instance->link.context = instance.get();
        instance->model = "orvel " + std::to_string(++instancesMade);
        orvel::setLinkBeingMade(&instance->link);
        LV2_Handle handle = framework->instantiate(framework, rate, bundle, features);
        orvel::setLinkBeingMade(nullptr);
        if (!handle) return nullptr;
        std::lock_guard<std::mutex> hold(instancesLock);
        instances[handle] = std::move(instance);
        return handle;
    } catch (...) {
        orvel::setLinkBeingMade(nullptr);
        return nullptr;
    }
}

void cleanup(LV2_Handle handle) {
    // The plug-in (and its watching thread) goes first: it may tell the host until then.
    framework->cleanup(handle);
    std::lock_guard<std::mutex> hold(instancesLock);
    instances.erase(handle);
}

char* copyOf(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

char* midnam(LV2_Handle handle) {
    try {
        orvel::InstanceLink link;
        std::string model;
        {
            std::lock_guard<std::mutex> hold(instancesLock);
            const auto found = instances.find(handle);
            if (found == instances.end()) return nullptr;
            link = found->second->link;
            model = found->second->model;
        }
        return copyOf(orvel::midnamDocument(model, link.names ? link.names(link.plugin) : std::vector<std::string>{}));
    } catch (...) {
        return nullptr;
    }
}

char* model(LV2_Handle handle) {
    try {
        std::lock_guard<std::mutex> hold(instancesLock);
        const auto found = instances.find(handle);
        return found == instances.end() ? nullptr : copyOf(found->second->model);
    } catch (...) {
        return nullptr;
    }
}

void freeText(char* text) { std::free(text); }

struct Store {
    LV2_State_Store_Function store;
    LV2_State_Handle handle;
};

LV2_State_Status storeUnlessEmpty(LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                                  uint32_t type, uint32_t flags) {
    const auto* to = static_cast<const Store*>(handle);
    const bool empty = size == 0 || (size == 1 && static_cast<const char*>(value)[0] == '\0');
    if (empty) return LV2_STATE_SUCCESS;
    return to->store(to->handle, key, value, size, type, flags);
}

LV2_State_Status save(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t flags,
                      const LV2_Feature* const* features) {
    Store to{store, handle};
    return frameworkState->save(instance, storeUnlessEmpty, &to, flags, features);
}

// One of the plug-in's keys as the framework asks for it, the same key
// under the other prefix, and the type the framework takes.
struct Key {
    LV2_URID asked, other, type;
};
struct Retrieve {
    LV2_State_Retrieve_Function retrieve;
    LV2_State_Handle handle;
    LV2_URID stringType;
    Key keys[3];
};

const void* retrieveOrEmpty(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) {
    const auto* from = static_cast<const Retrieve*>(handle);
    for (const Key& k : from->keys) {
        if (k.asked != key) continue;
        const void* value = from->retrieve(from->handle, key, size, type, flags);
        if (!value) value = from->retrieve(from->handle, k.other, size, type, flags);
        if (!value) {
            *size = 1;
            *type = k.type;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return "";
        }
        if (*type == from->stringType) *type = k.type;
        return value;
    }
    return from->retrieve(from->handle, key, size, type, flags);
}

LV2_State_Status restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                         uint32_t flags, const LV2_Feature* const* features) {
    // The map comes with the restore's features or (where a host gives
    // none there) with the instance's.
    const LV2_URID_Map* map = nullptr;
    for (const LV2_Feature* const* f = features; f && *f; ++f) {
        if (std::strcmp((*f)->URI, LV2_URID__map) == 0) map = static_cast<const LV2_URID_Map*>((*f)->data);
    }
    if (!map) {
        std::lock_guard<std::mutex> hold(instancesLock);
        const auto found = instances.find(instance);
        if (found != instances.end()) map = found->second->map;
    }
    if (!map) return frameworkState->restore(instance, retrieve, handle, flags, features);
    const auto urid = [map](const std::string& uri) { return map->map(map->handle, uri.c_str()); };
    const std::string readable = std::string(kPluginUri) + "#";
    const LV2_URID stringType = urid(LV2_ATOM__String), pathType = urid(LV2_ATOM__Path);
    Retrieve from{retrieve, handle, stringType,
                  {{urid(kInternalPrefix + std::string(orvel::kSoundTextKey)),
                    urid(readable + orvel::kSoundTextKey), stringType},
                   {urid(readable + orvel::kSoundFileKey), urid(kInternalPrefix + std::string(orvel::kSoundFileKey)),
                    pathType},
                   {urid(readable + orvel::kStatusKey), urid(kInternalPrefix + std::string(orvel::kStatusKey)),
                    stringType}}};
    return frameworkState->restore(instance, retrieveOrEmpty, &from, flags, features);
}

const void* extensionData(const char* uri) {
    if (std::strcmp(uri, LV2_STATE__interface) == 0 && frameworkState) return &state;
    if (std::strcmp(uri, kMidnamInterfaceUri) == 0) return &midnamInterface;
    return framework->extension_data(uri);
}

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    if (index != 0) return nullptr;
    std::lock_guard<std::mutex> hold(instancesLock);
    if (!framework) {
        const LV2_Descriptor* found = orvel_dpf_lv2_descriptor(0);
        if (!found) return nullptr;
        frameworkState = static_cast<const LV2_State_Interface*>(found->extension_data(LV2_STATE__interface));
        state.save = save;
        state.restore = restore;
        midnamInterface.midnam = midnam;
        midnamInterface.model = model;
        midnamInterface.free = freeText;
        descriptor = *found;
        descriptor.instantiate = instantiate;
        descriptor.cleanup = cleanup;
        descriptor.extension_data = extensionData;
        framework = found;
    }
    return &descriptor;
}
