/*
 * Loads language tables and puts their texts on labels. Locale holds one language at a time in
 * static state, as a map from key to text. The first text component to start or be enabled picks
 * the player's language, once until Locale::Reset, and later ones use the map already filled. A
 * label whose key is missing keeps the text it had. The controls variants also watch the input
 * device and change their text or picture with it.
 */
#include "ui/locale.h"

#include "platform/input.h"

#include "platform/device.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/resources.h"
#include "platform/widgets.h"
#include "platform/world.h"

namespace zeph {

namespace {

// Byte length of the white-space character that starts at `at`, or 0.
size_t SpaceLengthAt(std::string_view s, size_t at) {
    // Bytes are compared as unsigned, since a signed char would never equal values such as 0xC2.
    // The caller must keep `at` within the size, or the subtraction below wraps around.
    auto b = [&](size_t i) { return static_cast<unsigned char>(s[at + i]); };
    const size_t left = s.size() - at;
    if (left == 0) return 0;
    if (b(0) == ' ' || (b(0) >= 0x09 && b(0) <= 0x0D)) return 1;
    if (left >= 2 && b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;  // NEL, no-break space
    if (left >= 3) {
        if (b(0) == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // ogham space
        if (b(0) == 0xE2 && b(1) == 0x80 &&
            ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
            return 3;  // the typographic spaces, line and paragraph separators
        if (b(0) == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // medium mathematical space
        if (b(0) == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // ideographic space
    }
    return 0;
}

}  // namespace

// The result is a view into the caller's text and must not outlive it.
std::string_view TrimLocaleText(std::string_view s) {
    for (size_t n; (n = SpaceLengthAt(s, 0)) > 0;) s.remove_prefix(n);
    for (bool trimmed = true; trimmed && !s.empty();) {
        trimmed = false;
        // UTF-8 is read forwards, so the end is tried as a character of one, two or three bytes,
        // and a match must fill exactly that length. For "a" followed by E3 80 80, lengths 1 and 2
        // fail, length 3 matches, and "a" remains.
        for (size_t n = 1; n <= 3 && n <= s.size(); ++n)
            if (SpaceLengthAt(s, s.size() - n) == n) {
                s.remove_suffix(n);
                trimmed = true;
                break;
            }
    }
    return s;
}

// Splits each line at its first tab or equals sign only: "hi = a=b" gives the key "hi" and the
// text "a=b". Repeated keys are kept in order, so the caller can report the line of the second
// one.
std::vector<LocaleEntry> ParseLocaleTable(std::string_view text) {
    std::vector<LocaleEntry> out;
    int lineNumber = 0;
    size_t start = 0;
    auto takeLine = [&](std::string_view line) {
        // Counted before the early returns, so skipped lines still count and the number matches
        // the file.
        ++lineNumber;
        if (line.empty()) return;
        size_t sep = line.find_first_of("\t=");
        if (sep == std::string_view::npos) return;
        out.push_back({std::string(TrimLocaleText(line.substr(0, sep))),
                       std::string(TrimLocaleText(line.substr(sep + 1))), lineNumber});
    };
    size_t i = 0;
    while (i < text.size()) {
        size_t endLength = 0;
        // The two-character ends are tested first, so that "\n\r" counts as one line end and not
        // as an end plus a stray character. A lone "\r" ends no line.
        if (text.compare(i, 2, "\r\n") == 0 || text.compare(i, 2, "\n\r") == 0)
            endLength = 2;
        else if (text[i] == '\n')
            endLength = 1;
        if (endLength == 0) {
            ++i;
            continue;
        }
        takeLine(text.substr(start, i - start));
        i += endLength;
        start = i;
    }
    // Takes a last line that has no line break; a text that ends with one adds no extra line.
    if (start < text.size()) takeLine(text.substr(start));
    return out;
}

// Returns false only when a key appears twice. A null or blank name changes nothing and returns
// true.
bool Locale::SetCurrentLanguage(World& world, const std::optional<std::string>& name) {
    if (!name || TrimLocaleText(*name).empty()) return true;
    currentLanguage = *name;
    currentLocalizationText = LoadTextResource(world, STR_LOCALIZATION_PREFIX + *currentLanguage);
    if (!currentLocalizationText) {
        world.log().Warning("Missing locale '" + *currentLanguage + "', loading English.");
        // The name changes along with the table, so the language menu marks English after a
        // fallback.
        currentLanguage = SystemLanguageName(static_cast<int>(SystemLanguage::English));
        currentLocalizationText = LoadTextResource(world, STR_LOCALIZATION_PREFIX + *currentLanguage);
    }
    if (!currentLocalizationText) {
        world.log().Error("Locale Language '" + *currentLanguage + "' not found!");
        return true;
    }
    auto entries = ParseLocaleTable(*currentLocalizationText);
    // Cleared only once a table has been read, so a failed load leaves the previous strings in
    // place.
    CurrentLanguageStrings.clear();
    for (auto& e : entries) {
        if (!CurrentLanguageStrings.emplace(e.key, e.text).second) {
            world.log().Error(std::string(STR_LOCALIZATION_PREFIX) + *currentLanguage + ", line " +
                              std::to_string(e.line) + ": the key '" + e.key +
                              "' is there twice; the table stops before it");
            return false;
        }
    }
    return true;
}

// The device's language serves as the default until the player has a stored choice.
int Locale::PlayerLanguage(World& world) {
    const int device = world.device().SystemLanguageNumber();
    Prefs* prefs = world.prefs();
    return prefs ? prefs->GetInt(STR_LOCALIZATION_KEY, device) : device;
}

void Locale::SetPlayerLanguage(World& world, int language) {
    if (Prefs* prefs = world.prefs()) {
        prefs->SetInt(STR_LOCALIZATION_KEY, language);
        prefs->Save();
    }
}

// This state is static and outlives a World. Clearing the flag lets the next component choose the
// language again.
void Locale::Reset() {
    currentLanguage.reset();
    currentLanguageHasBeenSet = false;
    CurrentLanguageStrings.clear();
    currentLocalizationText.reset();
}

// An absent key gives nullopt, which callers can tell apart from a key whose text is empty.
std::optional<std::string> LocalizedString(const std::string& key) {
    auto it = Locale::CurrentLanguageStrings.find(key);
    if (it == Locale::CurrentLanguageStrings.end()) return std::nullopt;
    // The tables are one line per key, so a line break is written as backslash-n.
    const std::string& raw = it->second;
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        // Only backslash-n is converted; any other backslash stays as written, including one at
        // the very end, which the length check covers.
        if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += raw[i];
        }
    }
    return out;
}

// The result tells whether the key exists, even when there is no label to write to.
bool SetLocalizedText(TextLabel* label, const std::string& key) {
    auto text = LocalizedString(key);
    if (!text) return false;
    if (label) label->text = *text;
    return true;
}

// Unlike LocalizedString, this returns the raw text with backslash-n unconverted, and an empty
// string for a missing key.
std::string LocalizeBase::GetLocalizedString(const std::string& key) {
    auto it = Locale::CurrentLanguageStrings.find(key);
    return it == Locale::CurrentLanguageStrings.end() ? std::string() : it->second;
}

bool LocalizeBase::SetCurrentLanguage(World& world, int language) {
    // A table with a repeated key stops here, before the number is stored, so the earlier stored
    // choice stands.
    if (!Locale::SetCurrentLanguage(world, std::string(SystemLanguageName(language)))) return false;
    // The number asked for is stored even when its table fell back to English, so the
    // same choice is made again at the next start.
    Locale::SetPlayerLanguage(world, language);
    for (Localize* l : world.FindObjectsOfType<Localize>()) l->UpdateLocale();
    return true;
}

void LocalizeBase::Start() {
    // Must come first, because the UpdateLocale methods here do nothing while the display is
    // unset.
    FindDisplay();
    StartStep();
}

void LocalizeBase::ChooseLanguageOnce() {
    if (Locale::currentLanguageHasBeenSet) return;
    // Set before loading and whatever the result, so a table that fails is not loaded again by
    // each component in turn.
    Locale::currentLanguageHasBeenSet = true;
    SetCurrentLanguage(world(), Locale::PlayerLanguage(world()));
}

void LocalizeBase::StartStep() {
    ChooseLanguageOnce();
    UpdateLocale();
}

void Localize::Describe(TypeBuilder<Localize>& b) {
    b.Field<std::string>("localizationKey", &Localize::localizationKey);
}

void Localize::FindDisplay() { text = GetComponent<TextLabel>(); }

void Localize::UpdateLocale() {
    if (!text || localizationKey.empty()) return;
    SetLocalizedText(text.get(), localizationKey);
}

void Localize::OnEnable() {
    // Lets a label that is enabled before its Start show its text at once.
    if (!text) FindDisplay();
    ChooseLanguageOnce();
    UpdateLocale();
}

// Tries the most specific key first. For key "k" and device name "d" the order is "k.d.linked"
// (only on keys with linked aim), "k.d", then plain "k", so a table needs entries only where the
// wording differs.
std::string ControlsKey(World& world, const std::string& key) {
    const Input& input = world.input();
    std::string own = key + "." + ControlDeviceName(input.LastDevice());
    // With linked aim one set of keys turns both engines, and the lesson says so.
    if (input.LastDevice() == ControlDevice::Keys && input.linkedAim &&
        Locale::CurrentLanguageStrings.count(own + ".linked"))
        return own + ".linked";
    return Locale::CurrentLanguageStrings.count(own) ? own : key;
}

void LocalizeControls::Describe(TypeBuilder<LocalizeControls>& b) {
    b.Field<std::string>("localizationKey", &LocalizeControls::localizationKey);
}

std::string WithKeyCaps(const Input& input, std::string text) {
    for (const auto& [place, cap] : input.keyCaps) {
        const std::string token = "{" + place + "}";
        // The search resumes after the inserted cap, so a cap that contains its own token cannot
        // loop forever. With place "fire" and cap "F", "{fire} now" becomes "F now" and the search
        // goes on from index 1.
        for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + cap.size()))
            text.replace(at, token.size(), cap);
    }
    return text;
}

void LocalizeControls::UpdateLocale() {
    if (!text || localizationKey.empty()) return;
    // Both values are noted before the lookup, so a missing key does not make Update repeat it
    // every frame.
    shownChanges_ = world().input().DeviceChanges();
    shownLinked_ = world().input().linkedAim;
    if (auto s = LocalizedString(ControlsKey(world(), localizationKey))) text->text = WithKeyCaps(world().input(), *s);
}

void ControlsPicture::Describe(TypeBuilder<ControlsPicture>& b) {
    b.Field("sticks", &ControlsPicture::sticks).Field("keys", &ControlsPicture::keys);
}

// Exactly one of the two groups is left active; entries whose object is gone are skipped.
void ControlsPicture::Show() {
    shownChanges_ = world().input().DeviceChanges();
    const bool onKeys = world().input().LastDevice() == ControlDevice::Keys;
    for (auto& o : sticks)
        if (GameObject* g = o.get()) g->SetActive(!onKeys);
    for (auto& o : keys)
        if (GameObject* g = o.get()) g->SetActive(onKeys);
}

void ControlsPicture::Update() {
    if (world().input().DeviceChanges() != shownChanges_) Show();
}

void LocalizeControls::Update() {
    // Linked aim is compared separately because it can select another key while the device stays
    // the same.
    if (world().input().DeviceChanges() != shownChanges_ || world().input().linkedAim != shownLinked_) UpdateLocale();
}

void LocalizeMeshText::Describe(TypeBuilder<LocalizeMeshText>& b) {
    b.Field<std::string>("localizationKey", &LocalizeMeshText::localizationKey);
}

void LocalizeMeshText::FindDisplay() { text = GetComponent<TextMesh>(); }

void LocalizeMeshText::UpdateLocale() {
    if (!text || localizationKey.empty()) return;
    // Written directly because SetLocalizedText takes a TextLabel and this display is a TextMesh.
    if (auto s = LocalizedString(localizationKey)) text->text = *s;
}

}  // namespace zeph
