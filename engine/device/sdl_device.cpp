#include "engine/device/sdl_device.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace zeph {

namespace {

constexpr const char* kNames[kLanguageCount] = {
    "Afrikaans", "Arabic", "Basque", "Belarusian", "Bulgarian", "Catalan", "Chinese", "Czech",
    "Danish", "Dutch", "English", "Estonian", "Faroese", "Finnish", "French", "German", "Greek",
    "Hebrew", "Hungarian", "Icelandic", "Indonesian", "Italian", "Japanese", "Korean", "Latvian",
    "Lithuanian", "Norwegian", "Polish", "Portuguese", "Romanian", "Russian", "SerboCroatian",
    "Slovak", "Slovenian", "Spanish", "Swedish", "Thai", "Turkish", "Ukrainian", "Vietnamese",
    "ChineseSimplified", "ChineseTraditional", "Unknown",
};

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

const char* SystemLanguageName(int language) {
    if (language < 0 || language >= kLanguageCount) return kNames[kLanguageCount - 1];
    return kNames[language];
}

int LanguageNumberFromLocale(std::string_view languageCode, std::string_view countryCode) {
    using L = SystemLanguage;
    const std::string lang = Lower(languageCode);
    const std::string country = Lower(countryCode);
    struct Code {
        const char* code;
        L language;
    };
    // ISO 639-1 codes, with the older codes some systems still report (iw, in).
    static constexpr Code kCodes[] = {
        {"af", L::Afrikaans},  {"ar", L::Arabic},     {"eu", L::Basque},     {"be", L::Belarusian},
        {"bg", L::Bulgarian},  {"ca", L::Catalan},    {"cs", L::Czech},      {"da", L::Danish},
        {"nl", L::Dutch},      {"en", L::English},    {"et", L::Estonian},   {"fo", L::Faroese},
        {"fi", L::Finnish},    {"fr", L::French},     {"de", L::German},     {"el", L::Greek},
        {"he", L::Hebrew},     {"iw", L::Hebrew},     {"hu", L::Hungarian},  {"is", L::Icelandic},
        {"id", L::Indonesian}, {"in", L::Indonesian}, {"it", L::Italian},    {"ja", L::Japanese},
        {"ko", L::Korean},     {"lv", L::Latvian},    {"lt", L::Lithuanian}, {"no", L::Norwegian},
        {"nb", L::Norwegian},  {"nn", L::Norwegian},  {"pl", L::Polish},     {"pt", L::Portuguese},
        {"ro", L::Romanian},   {"ru", L::Russian},    {"sh", L::SerboCroatian},
        {"sr", L::SerboCroatian}, {"hr", L::SerboCroatian}, {"bs", L::SerboCroatian},
        {"sk", L::Slovak},     {"sl", L::Slovenian},  {"es", L::Spanish},    {"sv", L::Swedish},
        {"th", L::Thai},       {"tr", L::Turkish},    {"uk", L::Ukrainian},  {"vi", L::Vietnamese},
    };
    if (lang == "zh") {
        // SDL gives the script only through the country; Hong Kong, Macau and Taiwan write
        // traditional characters, the mainland and Singapore simplified ones.
        if (country == "tw" || country == "hk" || country == "mo") return static_cast<int>(L::ChineseTraditional);
        if (country == "cn" || country == "sg") return static_cast<int>(L::ChineseSimplified);
        return static_cast<int>(L::Chinese);
    }
    for (const Code& c : kCodes)
        if (lang == c.code) return static_cast<int>(c.language);
    return static_cast<int>(L::Unknown);
}

SdlDevice::SdlDevice(std::optional<int> languageOverride)
    : language_(static_cast<int>(SystemLanguage::Unknown)) {
    if (languageOverride) {
        language_ = *languageOverride;
        return;
    }
    // The first preferred locale is the desktop's language; later ones are fallbacks the
    // person chose, which the game does not follow (it falls back to English itself).
    if (SDL_Locale* locales = SDL_GetPreferredLocales()) {
        if (locales[0].language)
            language_ = LanguageNumberFromLocale(locales[0].language,
                                                 locales[0].country ? locales[0].country : "");
        SDL_free(locales);
    }
}

void SdlDevice::OpenURL(const std::string& url) {
    Device::OpenURL(url);
    if (!desktopOpensUrls_) return;
    // Only web addresses leave the game: anything else could start a program.
    if (url.rfind("https://", 0) != 0) return;
    if (SDL_OpenURL(url.c_str()) != 0) {
        // Nothing to tell the player; the address is listed in the run's report.
        SDL_ClearError();
    }
}

}  // namespace zeph
