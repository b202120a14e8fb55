// The shipped sound sets as the VST3 module's program list, read as a VST3
// host reads it: the framework's wrapper has no program lists of its own
// (no unit information), but a hidden list parameter flagged as the
// program change, whose values are the programs' names. Setting it loads
// that program, which the state the host saves then holds.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/utsname.h>

#include <string>
#include <vector>

#include "plugin/Presets.h"
#include "plugin/ui/EditorLayout.h"
#include "travesty/base.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"
#include "travesty/host.h"
#include "travesty/view.h"

namespace orvel {
namespace {

std::string utf8(const int16_t* text) {
    std::string out;
    for (; *text; ++text) out += static_cast<char>(*text < 0x80 ? *text : '?');
    return out;
}

// A stream that keeps what the component writes (its saved state).
struct StateStream {
    struct Functions {
        v3_funknown unknown;
        v3_bstream stream;
    };
    const Functions* functions;
    std::string data;

    static StateStream& of(void* self) { return *static_cast<StateStream*>(self); }
    static constexpr Functions kFunctions = {
        {[](void*, const v3_tuid, void**) -> v3_result { return V3_NO_INTERFACE; },
         [](void*) -> uint32_t { return 1; }, [](void*) -> uint32_t { return 1; }},
        {[](void*, void*, int32_t, int32_t* read) -> v3_result {
             if (read) *read = 0;
             return V3_OK;
         },
         [](void* self, void* buffer, int32_t bytes, int32_t* written) -> v3_result {
             of(self).data.append(static_cast<const char*>(buffer), static_cast<size_t>(bytes));
             if (written) *written = bytes;
             return V3_OK;
         },
         [](void*, int64_t, int32_t, int64_t*) -> v3_result { return V3_NOT_IMPLEMENTED; },
         [](void* self, int64_t* position) -> v3_result {
             *position = static_cast<int64_t>(of(self).data.size());
             return V3_OK;
         }},
    };
    v3_bstream** stream() { return reinterpret_cast<v3_bstream**>(this); }
};

// The host's application context: a name, and no objects to create (the
// editor's view asks for the context, not for its objects, to be made).
struct HostContext {
    struct Functions {
        v3_funknown unknown;
        v3_host_application app;
    };
    const Functions* functions;

    static constexpr Functions kFunctions = {
        {[](void* self, const v3_tuid iid, void** out) -> v3_result {
             if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_host_application_iid)) {
                 *out = self;
                 return V3_OK;
             }
             *out = nullptr;
             return V3_NO_INTERFACE;
         },
         [](void*) -> uint32_t { return 1; }, [](void*) -> uint32_t { return 1; }},
        {[](void*, v3_str_128 name) -> v3_result {
             const char text[] = "orvel tests";
             for (size_t i = 0; i < sizeof text; ++i) name[i] = static_cast<int16_t>(text[i]);
             return V3_OK;
         },
         [](void*, v3_tuid, v3_tuid, void** out) -> v3_result {
             *out = nullptr;
             return V3_NOT_IMPLEMENTED;
         }},
    };
    v3_funknown** context() { return reinterpret_cast<v3_funknown**>(this); }
};

// The module, the component and its edit controller, released in reverse.
class Vst3Module {
public:
    Vst3Module() {
        utsname system{};
        uname(&system);
        const std::string path = std::string(ORVEL_VST3_BUNDLE) + "/Contents/" + system.machine + "-linux/orvel.so";
        module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module_) return;
        using Entry = bool (*)(void*);
        using Factory = v3_plugin_factory** (*)();
        const auto entry = reinterpret_cast<Entry>(dlsym(module_, "ModuleEntry"));
        const auto getFactory = reinterpret_cast<Factory>(dlsym(module_, "GetPluginFactory"));
        if (!entry || !getFactory || !entry(module_)) return;
        entered_ = true;
        factory_ = getFactory();
        if (!factory_) return;
        v3_class_info info{};
        if (v3_cpp_obj(factory_)->get_class_info(factory_, 0, &info) != V3_OK) return;
        if (v3_cpp_obj(factory_)->create_instance(factory_, info.class_id, v3_component_iid,
                                                 reinterpret_cast<void**>(&component_)) != V3_OK)
            return;
        if (v3_cpp_obj_initialize(component_, host_.context()) != V3_OK) return;
        initialized_ = true;
        // One object, or (with an editor) a controller class of its own.
        if (v3_cpp_obj_query_interface(component_, v3_edit_controller_iid, &controller_) != V3_OK || !controller_) {
            controller_ = nullptr;
            v3_tuid id{};
            if (v3_cpp_obj(component_)->get_controller_class_id(component_, id) != V3_OK) return;
            if (v3_cpp_obj(factory_)->create_instance(factory_, id, v3_edit_controller_iid,
                                                     reinterpret_cast<void**>(&controller_)) != V3_OK)
                return;
            v3_cpp_obj_initialize(controller_, host_.context());
            separate_ = true;
        }
    }
    ~Vst3Module() {
        if (controller_) {
            if (separate_) v3_cpp_obj_terminate(controller_);
            v3_cpp_obj_unref(controller_);
        }
        if (component_) {
            if (initialized_) v3_cpp_obj_terminate(component_);
            v3_cpp_obj_unref(component_);
        }
        if (factory_) v3_cpp_obj_unref(factory_);
        if (entered_) {
            if (const auto exit = reinterpret_cast<bool (*)()>(dlsym(module_, "ModuleExit"))) exit();
        }
        if (module_) dlclose(module_);
    }

    v3_edit_controller** controller() const { return controller_; }
    // Whether the controller is an object apart from the component.
    bool separate() const { return separate_; }
    // The component's state as a host saves it.
    std::string state() const {
        StateStream stream{&StateStream::kFunctions, {}};
        if (v3_cpp_obj(component_)->get_state(component_, stream.stream()) != V3_OK) return {};
        return stream.data;
    }

private:
    HostContext host_{&HostContext::kFunctions};
    void* module_ = nullptr;
    bool entered_ = false, initialized_ = false, separate_ = false;
    v3_plugin_factory** factory_ = nullptr;
    v3_component** component_ = nullptr;
    v3_edit_controller** controller_ = nullptr;
};

TEST(Vst3Programs, TheProgramParameterListsTheThreeSetsByName) {
    Vst3Module module;
    v3_edit_controller** controller = module.controller();
    ASSERT_NE(controller, nullptr) << "no edit controller in " << ORVEL_VST3_BUNDLE;
    const int32_t count = v3_cpp_obj(controller)->get_parameter_count(controller);
    std::vector<v3_param_info> programs;
    for (int32_t i = 0; i < count; ++i) {
        v3_param_info info{};
        ASSERT_EQ(v3_cpp_obj(controller)->get_parameter_info(controller, i, &info), V3_OK);
        if (info.flags & V3_PARAM_PROGRAM_CHANGE) programs.push_back(info);
    }
    ASSERT_EQ(programs.size(), 1u) << "no program parameter, or several";
    const v3_param_info& program = programs.front();
    EXPECT_TRUE(program.flags & V3_PARAM_IS_LIST);
    ASSERT_EQ(program.step_count, 2) << "three programs";
    const char* const names[] = {"Piece", "Speech demo", "Starter"};
    for (int p = 0; p < 3; ++p) {
        v3_str_128 text{};
        ASSERT_EQ(v3_cpp_obj(controller)->get_parameter_string_for_value(controller, program.param_id, p / 2.0, text),
                  V3_OK);
        EXPECT_EQ(utf8(text), names[p]);
    }
    // Choosing the starter set makes it play with no file: the state the
    // host saves now names the program and holds the set's text.
    ASSERT_EQ(v3_cpp_obj(controller)->set_parameter_normalised(controller, program.param_id, 1.0), V3_OK);
    const std::string state = module.state();
    // (The wrapper separates its keys and values by zero bytes.)
    EXPECT_NE(state.find(std::string("__dpf_program__\0" "2\0", 18)), std::string::npos) << state.substr(0, 60);
    EXPECT_NE(state.find(std::string(preset(2).text)), std::string::npos) << "the starter set's text is not saved";
}

// The module offers its editor on X11 at the editor's size, from the same
// object that processes (so that a program chosen through it sounds).
TEST(Vst3Editor, TheControllerOffersTheEditorAtItsSize) {
    Vst3Module module;
    v3_edit_controller** controller = module.controller();
    ASSERT_NE(controller, nullptr) << "no edit controller in " << ORVEL_VST3_BUNDLE;
    EXPECT_FALSE(module.separate()) << "the controller is an object of its own";
    auto** view = v3_cpp_obj(controller)->create_view(controller, "editor");
    ASSERT_NE(view, nullptr) << "no editor view";
    EXPECT_EQ(v3_cpp_obj(view)->is_platform_type_supported(view, V3_VIEW_PLATFORM_TYPE_X11), V3_OK);
    v3_view_rect rect{};
    ASSERT_EQ(v3_cpp_obj(view)->get_size(view, &rect), V3_OK);
    EXPECT_EQ(rect.right - rect.left, static_cast<int32_t>(kEditorWidth));
    EXPECT_EQ(rect.bottom - rect.top, static_cast<int32_t>(kEditorHeight));
    v3_cpp_obj_unref(view);
}

}  // namespace
}  // namespace orvel
