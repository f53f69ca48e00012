// Content on disk: the project settings, scenes and templates under one folder. Files
// are parsed once and kept (a scene only until it is built); every error names the file
// it comes from.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/json.h"

namespace zeph {

class ContentPrefetch;

class ContentStore {
public:
    // An empty root gives the default project settings and no scenes or templates
    // (tests build their objects in code).
    explicit ContentStore(std::filesystem::path root);

    const std::filesystem::path& Root() const { return root_; }
    const Json& Project() const { return project_; }
    const std::vector<std::string>& LayerNames() const { return layerNames_; }
    int LayerByName(const std::string& name) const;

    bool HasScene(const std::string& name) const;
    bool HasTemplate(const std::string& name) const;
    std::filesystem::path ScenePath(const std::string& name) const;
    std::filesystem::path TemplatePath(const std::string& name) const;
    // Parsed file, cached. Throws ContentError naming the file if it is unreadable, not
    // JSON, or of a version this build does not read.
    const Json& File(const std::filesystem::path& path);
    // Lets go of a parsed file (a scene once built: its objects hold what it said).
    void Forget(const std::filesystem::path& path);

    // Templates built once already without an error (the check at scene load).
    bool TemplateChecked(const std::string& name) const { return checkedTemplates_.contains(name); }
    void MarkTemplateChecked(const std::string& name) { checkedTemplates_.insert(name); }
    // A template as instances are built from it: read and parsed at its first use, then
    // kept by name, so that firing a shot touches no file. Null when there is no such
    // template; throws ContentError (naming the file) when it is broken.
    struct TemplateFile {
        std::string path;  // for messages
        Json json;
    };
    const TemplateFile* Template(const std::string& name);
    // Templates the game makes at run time (those a field names, and what they hold)
    // keep their trees. One that a scene only places (a scenery tile, a screen of the
    // scene) is let go once the scene is built, and read again should anything ask.
    void KeepTemplate(const std::string& name) { keptTemplates_.insert(name); }
    void ForgetTemplate(const std::string& name);
    bool TemplateLoaded(const std::string& name) const { return templates_.contains(name); }

    static constexpr int kVersion = 1;

    // Files read ahead for the next scene load (it outlives that load); files are taken
    // from it, and trees let go are freed on its thread, until EndPrefetch.
    void SetPrefetch(ContentPrefetch* prefetch) { prefetch_ = prefetch; }
    void EndPrefetch();

private:
    Json Parse(const std::filesystem::path& path);

    std::filesystem::path root_;
    Json project_;
    std::vector<std::string> layerNames_;
    std::map<std::filesystem::path, Json> files_;
    std::set<std::string> checkedTemplates_;
    std::unordered_map<std::string, TemplateFile> templates_;
    std::set<std::string> keptTemplates_;
    // Templates known to exist: a content folder does not lose files while the game runs.
    mutable std::unordered_set<std::string> knownTemplates_;
    ContentPrefetch* prefetch_ = nullptr;
};

}  // namespace zeph
