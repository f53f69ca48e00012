#include "engine/content/content_loader.h"

#include <map>
#include <memory>

#include "engine/content/content_store.h"
#include "platform/world.h"

namespace zeph {

namespace {

// Ids are local to a file. A template instance gets a scope of its own; the scene that
// holds it sees the instance's inner objects as "instanceId/innerId".
struct Scope {
    std::map<std::string, GameObject*> ids;
    Scope* outer = nullptr;
};

bool IsComment(const std::string& key) { return key.rfind("//", 0) == 0; }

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
    bool HasTemplate(const std::string& name) const override { return store_.HasTemplate(name); }
    int LayerByName(const std::string& name) const override { return store_.LayerByName(name); }
    void Defer(std::function<void()> fn) override {
        deferred_.push_back([this, s = scope_, fn = std::move(fn)] {
            Scope* saved = scope_;
            scope_ = s;
            fn();
            scope_ = saved;
        });
    }
    std::string Location() const override {
        std::string out = file_;
        const char* sep = ": ";
        for (auto& p : path_) {
            if (!p.empty() && p[0] == '[') {
                out += p;
                continue;
            }
            out += sep;
            out += p;
            sep = ", ";
        }
        return out;
    }
    void PushPath(std::string part) override { path_.push_back(std::move(part)); }
    void PopPath() override { path_.pop_back(); }

    // Builds every object of a scene file; returns them in file order, depth first.
    void BuildScene(const std::string& name) {
        auto path = store_.ScenePath(name);
        const Json& j = store_.File(path);
        file_ = path.string();
        CheckKeys(j, {"version", "objects"}, "scene");
        auto objs = j.find("objects");
        if (objs == j.end() || !objs->is_array()) Fail("expected a list \"objects\"");
        Scope sceneScope;
        scope_ = &sceneScope;
        for (size_t i = 0; i < objs->size(); ++i) BuildObject((*objs)[i], nullptr, i);
        Resolve();
        scope_ = nullptr;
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

private:
    void Resolve() {
        // Deferred resolutions may not add more; run them in the order they were read.
        for (size_t i = 0; i < deferred_.size(); ++i) deferred_[i]();
        deferred_.clear();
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
        if (!store_.HasTemplate(name)) Fail("no template named '" + name + "'");
        auto path = store_.TemplatePath(name);
        const Json& j = store_.File(path);
        std::string savedFile = file_;
        auto savedPath = std::move(path_);
        path_.clear();
        file_ = path.string();
        CheckKeys(j, {"version", "root"}, "template");
        auto root = j.find("root");
        if (root == j.end() || !root->is_object()) Fail("expected an object \"root\"");
        GameObject* go = BuildObject(*root, parent, 0);
        file_ = savedFile;
        path_ = std::move(savedPath);
        --templateDepth_;
        return go;
    }

    GameObject* BuildObject(const Json& j, GameObject* parent, size_t index) {
        if (!j.is_object()) Fail("expected an object entry, got " + std::string(JsonTypeName(j)));
        std::string id = j.contains("id") && j["id"].is_string() ? j["id"].get<std::string>() : "";
        PushPath(id.empty() ? "object #" + std::to_string(index) : "object '" + id + "'");
        CheckKeys(j, {"id", "name", "tag", "layer", "active", "position", "rotation", "scale",
                      "components", "children", "template"},
                  "object");
        if (j.contains("id") && !j["id"].is_string()) Fail("\"id\" must be a text");

        GameObject* go;
        if (auto t = j.find("template"); t != j.end()) {
            if (!t->is_string()) Fail("\"template\" must be a template name");
            // The instance's inner objects live in a scope of their own, kept until the
            // deferred lookups that captured it have run.
            scopes_.push_back(std::make_unique<Scope>());
            Scope* inner = scopes_.back().get();
            Scope* outer = scope_;
            scope_ = inner;
            go = BuildFromTemplate(t->get<std::string>(), parent);
            scope_ = outer;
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
        ApplyObjectFields(j, *go);

        if (auto cs = j.find("components"); cs != j.end()) {
            if (!cs->is_array()) Fail("\"components\" must be a list");
            std::vector<Component*> overridden;
            for (size_t i = 0; i < cs->size(); ++i) BuildComponent((*cs)[i], *go, i, overridden);
        }
        if (auto ch = j.find("children"); ch != j.end()) {
            if (!ch->is_array()) Fail("\"children\" must be a list");
            for (size_t i = 0; i < ch->size(); ++i) BuildObject((*ch)[i], go, i);
        }
        PopPath();
        return go;
    }

    void Register(const std::string& id, GameObject* go) {
        if (!scope_->ids.emplace(id, go).second) Fail("id '" + id + "' is used twice");
    }

    void ApplyObjectFields(const Json& j, GameObject& go) {
        if (auto v = j.find("name"); v != j.end()) FieldCodec<std::string>::Read(*v, go.name, *this);
        if (auto v = j.find("tag"); v != j.end()) FieldCodec<std::string>::Read(*v, go.tag, *this);
        if (auto v = j.find("layer"); v != j.end()) {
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
        if (auto v = j.find("active"); v != j.end()) FieldCodec<bool>::Read(*v, go.activeSelf_, *this);
        if (auto v = j.find("position"); v != j.end()) {
            Vec3 p;
            PushPath("position");
            FieldCodec<Vec3>::Read(*v, p, *this);
            PopPath();
            go.transform.SetLocalPosition(p);
        }
        if (auto v = j.find("rotation"); v != j.end()) {
            PushPath("rotation");
            if (v->is_number()) {
                go.transform.SetLocalRotation(Quat::FromZ(v->get<float>()));
            } else {
                Vec3 e;
                FieldCodec<Vec3>::Read(*v, e, *this);
                go.transform.SetLocalRotation(Quat::Euler(e));
            }
            PopPath();
        }
        if (auto v = j.find("scale"); v != j.end()) {
            PushPath("scale");
            if (v->is_number()) {
                float s = v->get<float>();
                go.transform.SetLocalScale({s, s, s});
            } else {
                Vec3 s{1, 1, 1};
                ReadFloats(*v, &s.x, 3, 3, *this);
                go.transform.SetLocalScale(s);
            }
            PopPath();
        }
    }

    void BuildComponent(const Json& j, GameObject& go, size_t index,
                        std::vector<Component*>& overridden) {
        if (!j.is_object()) Fail("component #" + std::to_string(index) + " must be an object");
        auto t = j.find("type");
        if (t == j.end() || !t->is_string())
            Fail("component #" + std::to_string(index) + " needs a \"type\"");
        std::string typeName = t->get<std::string>();
        PushPath("component '" + typeName + "'");
        const ComponentType* type = world_.registry().Find(typeName);
        if (!type) Fail("unknown component type '" + typeName + "'");

        // On a template instance, an entry of a type the template already has sets
        // fields on that component instead of adding a second one.
        Component* c = nullptr;
        for (auto& existing : go.components_)
            if (existing->type_ == type &&
                std::find(overridden.begin(), overridden.end(), existing.get()) == overridden.end()) {
                c = existing.get();
                break;
            }
        if (c) {
            overridden.push_back(c);
        } else {
            auto made = type->make();
            made->gameObject_ = &go;
            made->type_ = type;
            made->steps_ = type->steps;
            c = made.get();
            overridden.push_back(c);
            go.components_.push_back(std::move(made));
            go.CountSteps(*c, +1);
        }
        for (auto& [key, value] : j.items()) {
            if (key == "type" || IsComment(key)) continue;
            if (key == "enabled") {
                FieldCodec<bool>::Read(value, c->enabled_, *this);
                continue;
            }
            const FieldDesc* f = type->FindField(key);
            if (!f) Fail("unknown field '" + key + "'");
            PushPath("field '" + key + "'");
            f->read(*c, value, *this);
            PopPath();
        }
        PopPath();
    }

    World& world_;
    ContentStore& store_;
    std::string file_;
    std::vector<std::string> path_;
    std::vector<std::function<void()>> deferred_;
    std::vector<std::unique_ptr<Scope>> scopes_;
    Scope* scope_ = nullptr;
    int templateDepth_ = 0;
};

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
    ContentBuilder b(world, world.content());
    b.BuildScene(name);
    Adopt(world, b.created, sceneId);
}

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
