#include "engine/content/content_loader.h"

#include <map>
#include <memory>
#include <set>

#include "engine/content/content_store.h"
#include "platform/world.h"

namespace zeph {

using namespace std::string_view_literals;

namespace {

// Ids are local to a file. A template instance gets a scope of its own; the scene that
// holds it sees the instance's inner objects as "instanceId/innerId".
struct Scope {
    std::map<std::string, GameObject*> ids;
    Scope* outer = nullptr;
};

bool IsComment(std::string_view key) { return key.starts_with("//"); }

// Where content may place things: far past any level, short of where float steps grow
// coarse enough to stall the physics.
constexpr FieldRange kPlace{-1e6, 1e6};
constexpr FieldRange kScale{-1e4, 1e4};

// A level holds a few hundred objects, four deep; these are far past that.
constexpr int kMaxObjectDepth = 64;
constexpr size_t kMaxObjects = 20000;
// A field's list of points of two numbers is two deep.
constexpr int kMaxKeptDepth = 8;

// One step of where the loader is, for messages. Kept as views into the parsed file (which
// outlives the load) and put into words only when a message needs them: a template's
// instance is built each time the game fires a shot, and messages are rare.
struct PathPart {
    enum Kind { Text, Object, ObjectNumber, Component, Field, Index } kind = Text;
    std::string_view view;  // the id, type or field name; for Text, a fixed word
    size_t number = 0;
    std::string text;  // a part pushed by a field reader ("[3]")
};

void AppendPart(std::string& out, const PathPart& p) {
    switch (p.kind) {
        case PathPart::Text: out += p.text.empty() ? std::string(p.view) : p.text; break;
        case PathPart::Object: out.append("object '").append(p.view).append("'"); break;
        case PathPart::ObjectNumber: out.append("object #").append(std::to_string(p.number)); break;
        case PathPart::Component: out.append("component '").append(p.view).append("'"); break;
        case PathPart::Field: out.append("field '").append(p.view).append("'"); break;
        case PathPart::Index: out.append("[").append(std::to_string(p.number)).append("]"); break;
    }
}

bool IsIndexPart(const PathPart& p) {
    if (p.kind == PathPart::Index) return true;
    return p.kind == PathPart::Text && (p.text.empty() ? !p.view.empty() && p.view[0] == '['
                                                       : p.text[0] == '[');
}

}  // namespace

class ContentBuilder final : public LoadContext {
public:
    ContentBuilder(World& world, ContentStore& store) : world_(world), store_(store) {}

    GameObject* FindObject(const std::string& id) override {
        for (Scope* s = scope_; s; s = s->outer) {
            auto it = s->ids.find(id);
            if (it != s->ids.end()) return it->second;
        }
        return nullptr;
    }
    bool HasTemplate(const std::string& name) const override {
        if (!store_.HasTemplate(name)) return false;
        referencedTemplates_.insert(name);
        return true;
    }
    int LayerByName(const std::string& name) const override { return store_.LayerByName(name); }
    // A deferred step runs with the scope and the place in the file it was read at, so
    // that its messages name the field that asked for it.
    void Defer(std::function<void()> fn) override {
        deferred_.push_back({std::move(fn), scope_,
                             std::vector<PathPart>(path_.begin() + static_cast<long>(pathBase_), path_.end()),
                             file_});
    }
    std::string Location() const override {
        std::string out = *file_;
        const char* sep = ": ";
        for (size_t i = pathBase_; i < path_.size(); ++i) {
            const PathPart& p = path_[i];
            if (IsIndexPart(p)) {
                AppendPart(out, p);
                continue;
            }
            out += sep;
            AppendPart(out, p);
            sep = ", ";
        }
        return out;
    }
    void PushPath(std::string part) override { path_.push_back({PathPart::Text, {}, 0, std::move(part)}); }
    void PushIndex(size_t index) override { path_.push_back({PathPart::Index, {}, index, {}}); }
    void PopPath() override { path_.pop_back(); }

    // Builds every object of a scene file; returns them in file order, depth first.
    void BuildScene(const std::string& name) {
        auto path = store_.ScenePath(name);
        const Json& j = store_.File(path);
        sceneFile_ = path.string();
        file_ = &sceneFile_;
        CheckKeys(j, {"version", "objects"}, "scene");
        auto objs = j.find("objects");
        if (objs == j.end() || !objs->is_array()) Fail("expected a list \"objects\"");
        Scope sceneScope;
        scope_ = &sceneScope;
        for (size_t i = 0; i < objs->size(); ++i) BuildObject((*objs)[i], nullptr, i);
        Resolve();
        scope_ = nullptr;
        // The level's tree is several times its file; kept, it would sit beside the
        // objects built from it for the whole level.
        store_.Forget(path);
    }

    GameObject* BuildTemplateInstance(const std::string& name) {
        Scope outer;
        scope_ = &outer;
        GameObject* root = BuildFromTemplate(name, nullptr);
        Resolve();
        scope_ = nullptr;
        return root;
    }

    std::vector<std::shared_ptr<GameObject>> created;
    // Notes the name of every template this load builds from (a scene's or a check's,
    // not an instance's at run time, which has no use for them).
    void NoteTemplatesInto(std::set<std::string>* names) { builtTemplates_ = names; }
    // Every template a field of this load named (an instance the game makes at run time).
    const std::set<std::string>& referencedTemplates() const { return referencedTemplates_; }

private:
    void Resolve() {
        // Deferred resolutions may not add more; run them in the order they were read.
        for (size_t i = 0; i < deferred_.size(); ++i) {
            Deferred& d = deferred_[i];
            scope_ = d.scope;
            path_ = std::move(d.path);
            pathBase_ = 0;
            file_ = d.file;
            d.fn();
        }
        deferred_.clear();
        path_.clear();
    }

    void CheckKeys(const Json& j, std::initializer_list<const char*> allowed, const char* what) {
        for (auto& [key, value] : j.items()) {
            if (IsComment(key)) continue;
            bool ok = false;
            for (const char* a : allowed) ok = ok || key == a;
            if (!ok) Fail(std::string("unknown key '") + key + "' in " + what);
        }
    }

    GameObject* BuildFromTemplate(const std::string& name, GameObject* parent) {
        if (++templateDepth_ > 16) Fail("templates nest more than 16 deep (a template that contains itself?)");
        // Parsed once: later instances read neither the folder nor the file.
        const ContentStore::TemplateFile* file = store_.Template(name);
        if (!file) Fail("no template named '" + name + "'");
        if (builtTemplates_) builtTemplates_->insert(name);
        const Json& j = file->json;
        const std::string* savedFile = file_;
        const size_t savedBase = pathBase_;
        pathBase_ = path_.size();
        file_ = &file->path;
        CheckKeys(j, {"version", "root"}, "template");
        auto root = j.find("root");
        if (root == j.end() || !root->is_object()) Fail("expected an object \"root\"");
        GameObject* go = BuildObject(*root, parent, 0);
        file_ = savedFile;
        path_.resize(pathBase_);
        pathBase_ = savedBase;
        --templateDepth_;
        return go;
    }

    GameObject* BuildObject(const Json& j, GameObject* parent, size_t index) {
        if (!j.is_object()) Fail("expected an object entry, got " + std::string(JsonTypeName(j)));
        // Each level of children is a frame of this recursion and a link every transform
        // walks, every frame: a deep chain is a mistake long before it is a stack overflow.
        if (objectDepth_ >= kMaxObjectDepth)
            Fail("objects nest more than " + std::to_string(kMaxObjectDepth) + " deep");
        if (++objectCount_ > kMaxObjects)
            Fail("more than " + std::to_string(kMaxObjects) + " objects in one load");
        ++objectDepth_;
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{objectDepth_};
        // One pass over the entry's keys finds each field (the objects of a level are
        // thousands, and a lookup by key compares texts all the way down); the first
        // unknown key, in the order they are kept, is the one a message names.
        const ObjectKeys keys = FindObjectKeys(j);
        const std::string& id = keys.id && keys.id->is_string() ? keys.id->get_ref<const std::string&>() : kNoId;
        if (id.empty())
            path_.push_back({PathPart::ObjectNumber, {}, index, {}});
        else
            path_.push_back({PathPart::Object, id, 0, {}});
        if (keys.unknown) Fail(std::string("unknown key '") + *keys.unknown + "' in object");
        if (keys.id && !keys.id->is_string()) Fail("\"id\" must be a text");

        GameObject* go;
        const std::string* templateName = nullptr;
        if (const Json* t = keys.templateName) {
            if (!t->is_string()) Fail("\"template\" must be a template name");
            // The instance's inner objects live in a scope of their own, kept until the
            // deferred lookups that captured it have run.
            scopes_.push_back(std::make_unique<Scope>());
            Scope* inner = scopes_.back().get();
            Scope* outer = scope_;
            scope_ = inner;
            go = BuildFromTemplate(t->get<std::string>(), parent);
            scope_ = outer;
            templateName = &t->get_ref<const std::string&>();
            if (!id.empty())
                for (auto& [innerId, obj] : inner->ids) Register(id + "/" + innerId, obj);
        } else {
            auto obj = std::make_shared<GameObject>(world_, id.empty() ? "Object" : id);
            obj->contentId_ = id;
            go = obj.get();
            created.push_back(obj);
            if (parent) go->transform.SetParent(&parent->transform, false);
        }
        if (!id.empty()) Register(id, go);
        ApplyObjectFields(keys, *go);

        if (const Json* cs = keys.components) {
            if (!cs->is_array()) Fail("\"components\" must be a list");
            // Only what the template brought can be overridden; the entries' own
            // components are never looked through (scenery holds hundreds).
            Overrides overrides{go->components_.size(), {}, templateName};
            for (size_t i = 0; i < cs->size(); ++i) BuildComponent((*cs)[i], *go, i, overrides);
        }
        if (const Json* ch = keys.children) {
            if (!ch->is_array()) Fail("\"children\" must be a list");
            for (size_t i = 0; i < ch->size(); ++i) BuildObject((*ch)[i], go, i);
        }
        PopPath();
        return go;
    }

    void Register(const std::string& id, GameObject* go) {
        if (!scope_->ids.emplace(id, go).second) Fail("id '" + id + "' is used twice");
    }

    // The keys an object entry may have, each null when it is not there.
    struct ObjectKeys {
        const Json* id = nullptr;
        const Json* name = nullptr;
        const Json* tag = nullptr;
        const Json* layer = nullptr;
        const Json* active = nullptr;
        const Json* position = nullptr;
        const Json* rotation = nullptr;
        const Json* scale = nullptr;
        const Json* components = nullptr;
        const Json* children = nullptr;
        const Json* templateName = nullptr;
        const std::string* unknown = nullptr;  // the first key that is none of these
    };

    static ObjectKeys FindObjectKeys(const Json& j) {
        ObjectKeys k;
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string& name = it.key();
            const std::string_view key = name;
            const Json* v = &*it;
            if (key == "id"sv) k.id = v;
            else if (key == "name"sv) k.name = v;
            else if (key == "tag"sv) k.tag = v;
            else if (key == "layer"sv) k.layer = v;
            else if (key == "active"sv) k.active = v;
            else if (key == "position"sv) k.position = v;
            else if (key == "rotation"sv) k.rotation = v;
            else if (key == "scale"sv) k.scale = v;
            else if (key == "components"sv) k.components = v;
            else if (key == "children"sv) k.children = v;
            else if (key == "template"sv) k.templateName = v;
            else if (!k.unknown && !IsComment(key)) k.unknown = &name;
        }
        return k;
    }

    void ApplyObjectFields(const ObjectKeys& keys, GameObject& go) {
        if (const Json* v = keys.name) FieldCodec<std::string>::Read(*v, go.name, *this);
        if (const Json* v = keys.tag) FieldCodec<std::string>::Read(*v, go.tag, *this);
        if (const Json* v = keys.layer) {
            if (v->is_string()) {
                int l = LayerByName(v->get<std::string>());
                if (l < 0) Fail("no layer named '" + v->get<std::string>() + "'");
                go.layer = l;
            } else if (v->is_number_integer() && v->get<int>() >= 0 && v->get<int>() < 32) {
                go.layer = v->get<int>();
            } else {
                Fail("\"layer\" must be a layer name or a number from 0 to 31");
            }
        }
        if (const Json* v = keys.active) FieldCodec<bool>::Read(*v, go.activeSelf_, *this);
        if (const Json* v = keys.position) {
            Vec3 p;
            PushPath("position");
            FieldCodec<Vec3>::Read(*v, p, *this);
            CheckRange(p, kPlace, *this);
            PopPath();
            go.transform.SetLocalPosition(p);
        }
        if (const Json* v = keys.rotation) {
            PushPath("rotation");
            if (v->is_number()) {
                go.transform.SetLocalRotation(Quat::FromZ(static_cast<float>(ReadFiniteNumber(*v, 1e6, *this))));
            } else {
                Vec3 e;
                FieldCodec<Vec3>::Read(*v, e, *this);
                CheckRange(e, {-1e6, 1e6}, *this);
                go.transform.SetLocalRotation(Quat::Euler(e));
            }
            PopPath();
        }
        if (const Json* v = keys.scale) {
            PushPath("scale");
            if (v->is_number()) {
                float s = static_cast<float>(ReadFiniteNumber(*v, kScale.max, *this));
                go.transform.SetLocalScale({s, s, s});
            } else {
                Vec3 s{1, 1, 1};
                ReadFloats(*v, &s.x, 3, 3, *this);
                CheckRange(s, kScale, *this);
                go.transform.SetLocalScale(s);
            }
            PopPath();
        }
    }

    struct Overrides {
        size_t templateCount;          // components_[0, templateCount) came with a template
        std::vector<Component*> used;  // of those, the ones an entry already set
        const std::string* templateName = nullptr;  // the template they came with
        const Json* templateEntries = nullptr;      // its root's "components", found at the first null
    };

    // Lists inside lists go as deep as the file nests them: they are walked with a list
    // of their own, never by recursion.
    static bool HoldsNull(const Json& v) {
        if (v.is_null()) return true;
        if (!v.is_array()) return false;
        std::vector<const Json*> todo{&v};
        while (!todo.empty()) {
            const Json& list = *todo.back();
            todo.pop_back();
            for (const Json& e : list) {
                if (e.is_null()) return true;
                if (e.is_array() && !e.empty()) todo.push_back(&e);
            }
        }
        return false;
    }

    // Whether lists nest inside `v` deeper than `most` (a number is 0 deep, [1] is 1).
    static bool NestsDeeperThan(const Json& v, int most) {
        std::vector<std::pair<const Json*, int>> todo{{&v, 0}};
        while (!todo.empty()) {
            auto [j, depth] = todo.back();
            todo.pop_back();
            if (!j->is_array() && !j->is_object()) continue;
            if (depth + 1 > most) return true;
            for (const Json& e : *j)
                if (e.is_array() || e.is_object()) todo.push_back({&e, depth + 1});
        }
        return false;
    }

    // An entry on an instance may write null in a list for an element it keeps from the
    // template (a tuft's blade gives only its tip's height: [null, null, [null, 0.3]]).
    Json KeepTemplateValues(const Json& over, const Json& base, const std::string& where) {
        if (over.is_null()) return base;
        if (!over.is_array()) return over;
        if (!base.is_array())
            Fail("null at " + where + " keeps the template's value there, but the template has no list there");
        Json out = Json::array();
        out.get_ref<Json::array_t&>().reserve(over.size());
        for (size_t i = 0; i < over.size(); ++i) {
            if (!HoldsNull(over[i])) {
                out.push_back(over[i]);
                continue;
            }
            std::string at = where + "[" + std::to_string(i) + "]";
            if (i >= base.size())
                Fail("null at " + at + " keeps the template's value there, but the template's list has " +
                     std::to_string(base.size()) + " element(s)");
            out.push_back(KeepTemplateValues(over[i], base[i], at));
        }
        return out;
    }

    // The field `key` as the template's file writes it for its component number `k`.
    const Json& TemplateFieldValue(Overrides& o, size_t k, const std::string& key) {
        if (!o.templateEntries) {
            const ContentStore::TemplateFile* file = o.templateName ? store_.Template(*o.templateName) : nullptr;
            auto root = file ? file->json.find("root") : Json::const_iterator{};
            // The template's own entries are its components in order only when its root is
            // not itself an instance of another template.
            if (file && root != file->json.end() && !root->contains("template"))
                if (auto cs = root->find("components"); cs != root->end() && cs->is_array()) o.templateEntries = &*cs;
        }
        if (!o.templateEntries || k >= o.templateEntries->size())
            Fail("null keeps a template's value only where the template's root writes the component itself");
        const Json& entry = (*o.templateEntries)[k];
        auto v = entry.find(key);
        if (v == entry.end()) Fail("null keeps the template's value, but the template does not set '" + key + "'");
        return *v;
    }

    void BuildComponent(const Json& j, GameObject& go, size_t index, Overrides& overrides) {
        if (!j.is_object()) Fail("component #" + std::to_string(index) + " must be an object");
        auto t = j.find("type");
        if (t == j.end() || !t->is_string())
            Fail("component #" + std::to_string(index) + " needs a \"type\"");
        const std::string& typeName = t->get_ref<const std::string&>();
        path_.push_back({PathPart::Component, typeName, 0, {}});
        const ComponentType* type = world_.registry().Find(std::string_view(typeName));
        if (!type) Fail("unknown component type '" + typeName + "'");

        // On a template instance, an entry of a type the template already has sets
        // fields on that component instead of adding a second one.
        Component* c = nullptr;
        for (size_t k = 0; k < overrides.templateCount; ++k) {
            Component* existing = go.components_[k].get();
            if (existing->type_ == type &&
                std::find(overrides.used.begin(), overrides.used.end(), existing) == overrides.used.end()) {
                c = existing;
                break;
            }
        }
        const bool overriding = c != nullptr;
        if (c) {
            overrides.used.push_back(c);
        } else {
            auto made = type->make();
            made->gameObject_ = &go;
            made->type_ = type;
            made->steps_ = type->steps;
            c = made.get();
            go.components_.push_back(std::move(made));
            go.CountSteps(*c, +1);
        }
        for (auto& [key, value] : j.items()) {
            if (key == "type"sv || IsComment(key)) continue;
            if (key == "enabled"sv) {
                FieldCodec<bool>::Read(value, c->enabled_, *this);
                continue;
            }
            const FieldDesc* f = type->FindField(key);
            if (!f) Fail("unknown field '" + key + "'");
            path_.push_back({PathPart::Field, key, 0, {}});
            if (overriding && HoldsNull(value)) {
                // Kept values are merged element by element, a frame per level: no field
                // takes lists that deep.
                size_t k = 0;
                while (go.components_[k].get() != c) ++k;
                const Json& base = TemplateFieldValue(overrides, k, key);
                if (NestsDeeperThan(value, kMaxKeptDepth) || NestsDeeperThan(base, kMaxKeptDepth))
                    Fail("lists nest more than " + std::to_string(kMaxKeptDepth) + " deep");
                f->read(*c, KeepTemplateValues(value, base, key), *this);
            } else {
                f->read(*c, value, *this);
            }
            PopPath();
        }
        PopPath();
    }

    struct Deferred {
        std::function<void()> fn;
        Scope* scope;
        std::vector<PathPart> path;
        const std::string* file;
    };
    static inline const std::string kNoId;

    World& world_;
    ContentStore& store_;
    std::string sceneFile_;
    const std::string* file_ = &sceneFile_;
    std::vector<PathPart> path_;
    size_t pathBase_ = 0;  // where the file being read starts in path_ (a template's own)
    std::vector<Deferred> deferred_;
    std::vector<std::unique_ptr<Scope>> scopes_;
    Scope* scope_ = nullptr;
    int templateDepth_ = 0;
    int objectDepth_ = 0;  // children within children, counted across templates
    size_t objectCount_ = 0;
    mutable std::set<std::string> referencedTemplates_;
    std::set<std::string>* builtTemplates_ = nullptr;
};

namespace {

// Builds, once per run, every template that a field of a scene names (and those that
// its templates name in turn), alone as the game will make it, and throws the result
// away: a broken template is an error when its scene loads, not minutes later when a
// crash first spawns a wreck.
void CheckReachableTemplates(World& world, const std::set<std::string>& names) {
    ContentStore& store = world.content();
    std::vector<std::string> queue(names.begin(), names.end());
    while (!queue.empty()) {
        std::string name = std::move(queue.back());
        queue.pop_back();
        if (store.TemplateChecked(name)) continue;
        ContentBuilder b(world, store);
        std::set<std::string> built;
        b.NoteTemplatesInto(&built);
        b.BuildTemplateInstance(name);
        store.MarkTemplateChecked(name);
        // Built as the game will make it, so these are what it reads at run time.
        for (const std::string& t : built) store.KeepTemplate(t);
        for (const std::string& next : b.referencedTemplates())
            if (!store.TemplateChecked(next)) queue.push_back(next);
    }
}

}  // namespace

// Hands the built objects to the world and runs their creation steps, in file order.
void ContentLoader::Adopt(World& world, std::vector<std::shared_ptr<GameObject>>& built, int sceneId) {
    for (auto& o : built) {
        o->scene_ = sceneId;
        world.Track(o);
    }
    for (auto& o : built) {
        if (o->IsDestroyed() || !o->activeInHierarchy()) continue;
        for (size_t i = 0; i < o->components_.size(); ++i) {
            auto c = o->components_[i];
            if (!c->awoken_ && !c->destroyed_ && !o->IsDestroyed()) world.AwakeComponent(*c);
        }
    }
}

void ContentLoader::LoadScene(World& world, const std::string& name, int sceneId) {
    // Files read ahead are for this load only, whatever way it ends.
    struct EndPrefetch {
        ContentStore& store;
        ~EndPrefetch() { store.EndPrefetch(); }
    } endPrefetch{world.content()};
    ContentBuilder b(world, world.content());
    std::set<std::string> placed;
    b.NoteTemplatesInto(&placed);
    b.BuildScene(name);
    CheckReachableTemplates(world, b.referencedTemplates());
    // Scenery tiles and the scene's screens are built once, here: their trees go with
    // the scene's, unless the game also makes them while it runs.
    for (const std::string& t : placed) world.content().ForgetTemplate(t);
    Adopt(world, b.created, sceneId);
}

void ContentLoader::CheckTemplate(World& world, const std::string& name) { CheckReachableTemplates(world, {name}); }

GameObject* ContentLoader::Instantiate(World& world, const std::string& name, Vec3 position,
                                       Quat rotation, Transform* parent, int sceneId) {
    ContentBuilder b(world, world.content());
    GameObject* root = b.BuildTemplateInstance(name);
    if (parent) root->transform.SetParent(parent, false);
    root->transform.SetPosition(position);
    root->transform.SetRotation(rotation);
    Adopt(world, b.created, sceneId);
    return root;
}

}  // namespace zeph
