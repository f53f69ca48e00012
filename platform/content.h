// How components declare the fields that content may set, once per type, and how a
// field's JSON value becomes its typed value. A wrong value is a ContentError that names
// the file, the object, the component and the field.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/json.h"
#include "platform/math.h"

namespace zeph {

class Component;
class GameObject;
class Transform;
template <class T>
class Ref;

class ContentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A bit per layer; content writes it as an integer or as a list of layer names.
struct LayerMask {
    uint32_t value = 0;
    constexpr bool Contains(int layer) const {
        return layer >= 0 && layer < 32 && (value >> layer) & 1u;
    }
    static constexpr LayerMask All() { return {0xffffffffu}; }
    static constexpr LayerMask Of(int layer) { return {1u << layer}; }
    constexpr bool operator==(const LayerMask&) const = default;
};

// A template (a prefab) named by content; instances are made through the World.
struct Prefab {
    std::string name;
    explicit operator bool() const { return !name.empty(); }
};

// What a field reader may ask of the load in progress. Implemented by the engine.
class LoadContext {
public:
    virtual ~LoadContext() = default;
    // An object of the file being loaded by its id, or null.
    virtual GameObject* FindObject(const std::string& id) = 0;
    virtual bool HasTemplate(const std::string& name) const = 0;
    // -1 when no layer has that name.
    virtual int LayerByName(const std::string& name) const = 0;
    // Runs after every object of the file exists (references are resolved then).
    virtual void Defer(std::function<void()> fn) = 0;
    // "file: object 'id', component 'Type', field 'name'" for messages.
    virtual std::string Location() const = 0;
    virtual void PushPath(std::string part) = 0;  // e.g. "[3]" inside a list
    virtual void PopPath() = 0;

    [[noreturn]] void Fail(const std::string& what) const {
        throw ContentError(Location() + ": " + what);
    }
};

const char* JsonTypeName(const Json& j);

// Reads one JSON value into a T. Specialise it for the game's own field types.
template <class T, class Enable = void>
struct FieldCodec;

template <>
struct FieldCodec<bool> {
    static void Read(const Json& j, bool& out, LoadContext& ctx) {
        if (!j.is_boolean()) ctx.Fail(std::string("expected true or false, got ") + JsonTypeName(j));
        out = j.get<bool>();
    }
};

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static void Read(const Json& j, T& out, LoadContext& ctx) {
        if (!j.is_number_integer())
            ctx.Fail(std::string("expected an integer, got ") + JsonTypeName(j));
        out = j.get<T>();
    }
};

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static void Read(const Json& j, T& out, LoadContext& ctx) {
        if (!j.is_number()) ctx.Fail(std::string("expected a number, got ") + JsonTypeName(j));
        out = j.get<T>();
    }
};

template <>
struct FieldCodec<std::string> {
    static void Read(const Json& j, std::string& out, LoadContext& ctx) {
        if (!j.is_string()) ctx.Fail(std::string("expected a text, got ") + JsonTypeName(j));
        out = j.get<std::string>();
    }
};

void ReadFloats(const Json& j, float* out, size_t minCount, size_t maxCount, LoadContext& ctx);

template <>
struct FieldCodec<Vec2> {
    static void Read(const Json& j, Vec2& out, LoadContext& ctx) { ReadFloats(j, &out.x, 2, 2, ctx); }
};
template <>
struct FieldCodec<Vec3> {
    static void Read(const Json& j, Vec3& out, LoadContext& ctx) {
        out = {};
        ReadFloats(j, &out.x, 2, 3, ctx);
    }
};
template <>
struct FieldCodec<Color> {
    static void Read(const Json& j, Color& out, LoadContext& ctx);
};
template <>
struct FieldCodec<LayerMask> {
    static void Read(const Json& j, LayerMask& out, LoadContext& ctx);
};
template <>
struct FieldCodec<Prefab> {
    static void Read(const Json& j, Prefab& out, LoadContext& ctx) {
        if (j.is_null()) {
            out = {};
            return;
        }
        if (!j.is_string()) ctx.Fail(std::string("expected a template name, got ") + JsonTypeName(j));
        out.name = j.get<std::string>();
        if (!ctx.HasTemplate(out.name)) ctx.Fail("no template named '" + out.name + "'");
    }
};

template <class T>
struct FieldCodec<std::vector<T>> {
    static void Read(const Json& j, std::vector<T>& out, LoadContext& ctx) {
        if (!j.is_array()) ctx.Fail(std::string("expected a list, got ") + JsonTypeName(j));
        out.clear();
        out.resize(j.size());
        for (size_t i = 0; i < j.size(); ++i) {
            ctx.PushPath("[" + std::to_string(i) + "]");
            FieldCodec<T>::Read(j[i], out[i], ctx);
            ctx.PopPath();
        }
    }
};

// References by object id: to an object, its transform, or a component on it. Defined in
// world.h, where the object model is complete.
template <class T>
struct FieldCodec<Ref<T>> {
    static void Read(const Json& j, Ref<T>& out, LoadContext& ctx);
};

// Defined in scene.h: which of the physics and frame steps a component class has.
template <class C>
constexpr uint8_t ComponentSteps();

struct FieldDesc {
    std::string name;
    std::function<void(Component&, const Json&, LoadContext&)> read;
};

struct ComponentType {
    std::string name;
    std::type_index type = typeid(void);
    std::function<std::shared_ptr<Component>()> make;
    std::vector<FieldDesc> fields;
    std::unordered_map<std::string, std::function<void(Component&)>> methods;
    uint8_t steps = 3;  // both, until Add knows better

    const FieldDesc* FindField(std::string_view n) const {
        for (auto& f : fields)
            if (f.name == n) return &f;
        return nullptr;
    }
};

// Handed to a component's static Describe(): declares its content fields and the
// methods that delayed calls may name.
template <class C>
class TypeBuilder {
public:
    explicit TypeBuilder(ComponentType& t) : t_(t) {}
    template <class T>
    TypeBuilder& Field(const char* name, T C::*member) {
        t_.fields.push_back({name, [member](Component& c, const Json& j, LoadContext& ctx) {
                                 FieldCodec<T>::Read(j, static_cast<C&>(c).*member, ctx);
                             }});
        return *this;
    }
    TypeBuilder& Method(const char* name, void (C::*fn)()) {
        t_.methods[name] = [fn](Component& c) { (static_cast<C&>(c).*fn)(); };
        return *this;
    }

private:
    ComponentType& t_;
};

template <class C>
concept Describable = requires(TypeBuilder<C>& b) { C::Describe(b); };

// Maps the type names that content uses to component classes.
class ComponentRegistry {
public:
    template <class C>
    void Add(const char* name) {
        auto t = std::make_unique<ComponentType>();
        t->name = name;
        t->type = typeid(C);
        t->make = [] { return std::make_shared<C>(); };
        t->steps = ComponentSteps<C>();
        TypeBuilder<C> b(*t);
        if constexpr (Describable<C>) C::Describe(b);
        byType_[t->type] = t.get();
        byName_[t->name] = std::move(t);
    }
    const ComponentType* Find(std::string_view name) const {
        auto it = byName_.find(name);
        return it == byName_.end() ? nullptr : it->second.get();
    }
    const ComponentType* Find(std::type_index type) const {
        auto it = byType_.find(type);
        return it == byType_.end() ? nullptr : it->second;
    }

private:
    std::map<std::string, std::unique_ptr<ComponentType>, std::less<>> byName_;
    std::unordered_map<std::type_index, const ComponentType*> byType_;
};

}  // namespace zeph
