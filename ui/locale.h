// The current language's texts by key. The full tables and the language menu come
// later; until then the map is whatever was put into it.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace zeph {

class TextLabel;

struct Locale {
    static inline std::map<std::string, std::string> CurrentLanguageStrings;
};

// The text of `key` with every two-character "\n" turned into a line break, or nullopt
// when the table has no such key.
std::optional<std::string> LocalizedString(const std::string& key);

// Sets the label from the table when the key is there and returns true; otherwise the
// label keeps what it shows.
bool SetLocalizedText(TextLabel* label, const std::string& key);

}  // namespace zeph
