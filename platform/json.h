// JSON for content files and plain records (cloud save): nlohmann-json, by member name.
#pragma once

#include <nlohmann/json.hpp>

namespace zeph {
using Json = nlohmann::json;
}
