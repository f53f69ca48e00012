#include "engine/content/content_store.h"

#include <fstream>
#include <sstream>

#include "engine/content/content_internal.h"
#include "engine/content/content_prefetch.h"
#include "engine/content/json_reader.h"
#include "engine/core/read_file.h"
#include "platform/content.h"

namespace zeph {

namespace {

// Far past any scene a person writes; a file this size is not content.
constexpr size_t kMaxContentFile = 64u << 20;

}  // namespace

Json ParseContentFile(const std::filesystem::path& path) {
    ReadResult file = ReadSmallFile(path, kMaxContentFile);
    if (!file.text) throw ContentError(path.string() + ": cannot be read (" + file.error + ")");
    Json j;
    // nlohmann-json reads what the quick reader leaves, and words the faults.
    if (!ReadPlainJson(*file.text, j)) {
        try {
            j = Json::parse(*file.text);
        } catch (const Json::exception& e) {
            // parse_error, and out_of_range for a number past a double's range ("1e400").
            throw ContentError(path.string() + ": not valid JSON (" + e.what() + ")");
        }
    }
    if (!j.is_object()) throw ContentError(path.string() + ": expected a JSON object at the top");
    auto v = j.find("version");
    if (v == j.end())
        throw ContentError(path.string() + ": missing \"version\"");
    if (!v->is_number_integer() || v->get<int>() != ContentStore::kVersion)
        throw ContentError(path.string() + ": version " + JsonExcerpt(*v) +
                           " is not one this build reads (expected " +
                           std::to_string(ContentStore::kVersion) + ")");
    return j;
}

ContentStore::ContentStore(std::filesystem::path root) : root_(std::move(root)) {
    project_ = Json::object();
    if (!root_.empty()) {
        // Without its settings a folder is not content, whatever else it holds: say so
        // here rather than as a missing layer later.
        auto path = root_ / "project.json";
        std::string why;
        if (!PathExists(root_, &why))
            throw ContentError(root_.string() + ": not a content folder (" + (why.empty() ? "no such folder" : why) + ")");
        if (!PathExists(path, &why))
            throw ContentError(path.string() + ": " + (why.empty() ? "missing; every content folder has one" : why));
        // Parsed for the store alone: a copy of a cached tree would recurse as deep as
        // the file nests.
        project_ = ParseContentFile(path);
    }
    if (auto it = project_.find("layers"); it != project_.end()) {
        if (!it->is_array() || it->size() > 32)
            throw ContentError((root_ / "project.json").string() +
                               ": \"layers\" must be a list of at most 32 names");
        for (auto& n : *it) {
            if (!n.is_string())
                throw ContentError((root_ / "project.json").string() +
                                   ": every layer name must be a text");
            layerNames_.push_back(n.get<std::string>());
        }
    }
    if (layerNames_.empty()) layerNames_.push_back("Default");
}

int ContentStore::LayerByName(const std::string& name) const {
    for (size_t i = 0; i < layerNames_.size(); ++i)
        if (layerNames_[i] == name) return static_cast<int>(i);
    return -1;
}

std::filesystem::path ContentStore::ScenePath(const std::string& name) const {
    return root_ / "scenes" / (name + ".json");
}

std::filesystem::path ContentStore::TemplatePath(const std::string& name) const {
    return root_ / "templates" / (name + ".json");
}

// Names come from content and from the command line; keep them to plain file names so
// that no name can reach outside the content folder.
bool PlainContentName(const std::string& name) {
    if (name.empty() || name.size() > 100) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
    return true;
}

// A file that may be there; a path the system cannot look at (a link loop, a name too
// long) is an error in the content, not "no such file".
static bool ContentFileExists(const std::filesystem::path& path) {
    std::string why;
    if (PathExists(path, &why)) return true;
    if (!why.empty()) throw ContentError(path.string() + ": cannot be read (" + why + ")");
    return false;
}

bool ContentStore::HasScene(const std::string& name) const {
    return !root_.empty() && PlainContentName(name) && ContentFileExists(ScenePath(name));
}

bool ContentStore::HasTemplate(const std::string& name) const {
    if (knownTemplates_.count(name)) return true;
    bool found = !root_.empty() && PlainContentName(name) && ContentFileExists(TemplatePath(name));
    if (found) knownTemplates_.insert(name);
    return found;
}

const ContentStore::TemplateFile* ContentStore::Template(const std::string& name) {
    if (auto it = templates_.find(name); it != templates_.end()) return &it->second;
    if (!HasTemplate(name)) return nullptr;
    auto path = TemplatePath(name);
    // Kept here only: a second copy among the files would double what templates cost.
    TemplateFile file{path.string(), Parse(path)};
    return &templates_.emplace(name, std::move(file)).first->second;
}

void ContentStore::Forget(const std::filesystem::path& path) {
    auto it = files_.find(path);
    if (it == files_.end()) return;
    if (prefetch_) prefetch_->Discard(std::move(it->second));
    files_.erase(it);
}

void ContentStore::ForgetTemplate(const std::string& name) {
    if (keptTemplates_.contains(name)) return;
    auto it = templates_.find(name);
    if (it == templates_.end()) return;
    if (prefetch_) prefetch_->Discard(std::move(it->second.json));
    templates_.erase(it);
}

const Json& ContentStore::File(const std::filesystem::path& path) {
    auto it = files_.find(path);
    if (it != files_.end()) return it->second;
    return files_.emplace(path, Parse(path)).first->second;
}

Json ContentStore::Parse(const std::filesystem::path& path) {
    if (prefetch_)
        if (std::optional<Json> ahead = prefetch_->Take(path)) return std::move(*ahead);
    return ParseContentFile(path);
}

void ContentStore::EndPrefetch() {
    if (prefetch_) prefetch_->Finish();
    prefetch_ = nullptr;
}

}  // namespace zeph
