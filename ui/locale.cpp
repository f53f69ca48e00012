#include "ui/locale.h"

#include "platform/widgets.h"

namespace zeph {

std::optional<std::string> LocalizedString(const std::string& key) {
    auto it = Locale::CurrentLanguageStrings.find(key);
    if (it == Locale::CurrentLanguageStrings.end()) return std::nullopt;
    // The tables are one line per key, so a line break is written as backslash-n.
    const std::string& raw = it->second;
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += raw[i];
        }
    }
    return out;
}

bool SetLocalizedText(TextLabel* label, const std::string& key) {
    auto text = LocalizedString(key);
    if (!text) return false;
    if (label) label->text = *text;
    return true;
}

}  // namespace zeph
