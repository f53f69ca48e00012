// How components declare the fields that content may set, once per type, and how a
// field's JSON value becomes its typed value. A wrong value is a ContentError that names
// the file, the object, the component and the field.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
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
    // The element `index` of a list, as PushPath("[index]") says it.
    virtual void PushIndex(size_t index) { PushPath("[" + std::to_string(index) + "]"); }
    virtual void PopPath() = 0;

    [[noreturn]] void Fail(const std::string& what) const {
        throw ContentError(Location() + ": " + what);
    }
};

const char* JsonTypeName(const Json& j);
// A value as a message quotes it: short and flat, whatever its size or depth ("[1, 2,
// [...], ...]", a text cut at a few dozen characters). Never the whole value: content may
// nest thousands deep, and a writer that recurses that far runs out of stack.
std::string JsonExcerpt(const Json& j);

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

// A number as messages show it: "1e+39", "-0.5", "600".
std::string FormatNumber(double v);

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static void Read(const Json& j, T& out, LoadContext& ctx) {
        if (!j.is_number_integer())
            ctx.Fail(std::string("expected an integer, got ") + JsonTypeName(j));
        // Read wide, then narrow only what fits: a wrapped value would be a different one.
        bool fits;
        if (j.is_number_unsigned())
            fits = j.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<T>::max());
        else
            fits = j.get<int64_t>() >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
                   (std::is_unsigned_v<T> || j.get<int64_t>() <= static_cast<int64_t>(std::numeric_limits<T>::max()));
        if (!fits) ctx.Fail(JsonExcerpt(j) + " does not fit this field's whole numbers");
        out = j.get<T>();
    }
};

// A number that the target type holds as a finite value, else a content error: content
// numbers past a float's range would otherwise turn into infinities.
double ReadFiniteNumber(const Json& j, double limit, LoadContext& ctx);

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static void Read(const Json& j, T& out, LoadContext& ctx) {
        out = static_cast<T>(ReadFiniteNumber(j, static_cast<double>(std::numeric_limits<T>::max()), ctx));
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

// References in a list resolve all at once, into the list itself: an instance's entries
// may replace a template's list (and reallocate it) before the template's own lookups
// run, so a lookup must never hold on to an element.
template <class T>
struct FieldCodec<std::vector<Ref<T>>> {
    static void Read(const Json& j, std::vector<Ref<T>>& out, LoadContext& ctx);
};

template <class T>
struct FieldCodec<std::vector<T>> {
    static void Read(const Json& j, std::vector<T>& out, LoadContext& ctx) {
        if (!j.is_array()) ctx.Fail(std::string("expected a list, got ") + JsonTypeName(j));
        out.clear();
        out.resize(j.size());
        for (size_t i = 0; i < out.size(); ++i) {
            ctx.PushIndex(i);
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

// The values a field accepts, both ends included; content outside them is an error
// naming the field. Numbers, and each number of a vector, colour or list, are checked.
struct FieldRange {
    double min;
    double max;
};

inline bool InRange(double v, FieldRange r) { return v >= r.min && v <= r.max; }
inline void CheckRange(double v, FieldRange r, LoadContext& ctx) {
    if (!InRange(v, r))
        ctx.Fail(FormatNumber(v) + " is outside " + FormatNumber(r.min) + " to " + FormatNumber(r.max));
}
template <class T>
    requires std::is_arithmetic_v<T>
bool InRange(const T& v, FieldRange r) {
    return InRange(static_cast<double>(v), r);
}
inline bool InRange(const Vec2& v, FieldRange r) { return InRange(v.x, r) && InRange(v.y, r); }
inline bool InRange(const Vec3& v, FieldRange r) { return InRange(v.x, r) && InRange(v.y, r) && InRange(v.z, r); }
template <class T>
    requires std::is_arithmetic_v<T>
void CheckRange(const T& v, FieldRange r, LoadContext& ctx) {
    CheckRange(static_cast<double>(v), r, ctx);
}
inline void CheckRange(const Vec2& v, FieldRange r, LoadContext& ctx) {
    CheckRange(v.x, r, ctx);
    CheckRange(v.y, r, ctx);
}
inline void CheckRange(const Vec3& v, FieldRange r, LoadContext& ctx) {
    CheckRange(v.x, r, ctx);
    CheckRange(v.y, r, ctx);
    CheckRange(v.z, r, ctx);
}
template <class T>
bool InRange(const std::vector<T>& list, FieldRange r) {
    for (const T& v : list)
        if (!InRange(v, r)) return false;
    return true;
}
template <class T>
void CheckRange(const std::vector<T>& list, FieldRange r, LoadContext& ctx) {
    for (size_t i = 0; i < list.size(); ++i) {
        // The element's place is named only in a message: a shape's outline is checked
        // point by point at every level start.
        if (InRange(list[i], r)) continue;
        ctx.PushIndex(i);
        CheckRange(list[i], r, ctx);
        ctx.PopPath();
    }
}

// Ranges shared by many fields. The physics libraries assert on negative drag or
// friction and on sizes or masses that overflow their sums; no level comes near these.
namespace ranges {
inline constexpr FieldRange kLength{0, 1e4};          // sizes, radii, reaches: world units
inline constexpr FieldRange kCoordinate{-1e5, 1e5};   // offsets and outline points
inline constexpr FieldRange kMass{0, 1e6};
inline constexpr FieldRange kDrag{0, 1e4};
inline constexpr FieldRange kFactor{-1e3, 1e3};       // gravity scales, parallax factors
inline constexpr FieldRange kPush{-1e5, 1e5};         // impulses and launch forces
inline constexpr FieldRange kSeconds{0, 3600};
inline constexpr FieldRange kTurnRate{-1e5, 1e5};     // degrees per second
}  // namespace ranges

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
        // Names of a type often share a length; the first letter tells most apart.
        for (auto& f : fields)
            if (f.name.size() == n.size() && !n.empty() && f.name[0] == n[0] && f.name == n) return &f;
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
    // A field whose content value must lie within `range`.
    template <class T>
    TypeBuilder& Field(const char* name, T C::*member, FieldRange range) {
        t_.fields.push_back({name, [member, range](Component& c, const Json& j, LoadContext& ctx) {
                                 T& field = static_cast<C&>(c).*member;
                                 FieldCodec<T>::Read(j, field, ctx);
                                 CheckRange(field, range, ctx);
                             }});
        return *this;
    }
    // A field whose content value must lie within `range` and then pass `check`, which
    // refuses it through ctx.Fail.
    template <class T>
    TypeBuilder& Field(const char* name, T C::*member, FieldRange range, void (*check)(const T&, LoadContext&)) {
        t_.fields.push_back({name, [member, range, check](Component& c, const Json& j, LoadContext& ctx) {
                                 T& field = static_cast<C&>(c).*member;
                                 FieldCodec<T>::Read(j, field, ctx);
                                 CheckRange(field, range, ctx);
                                 check(field, ctx);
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
