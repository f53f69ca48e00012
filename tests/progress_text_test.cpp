// Names in the progress record: whatever bytes a name holds, its JSON form is written,
// and cuts by UTF-16 units never split a character.
#include <gtest/gtest.h>

#include "game/global_control.h"
#include "platform/json.h"
#include "platform/utf.h"

namespace zeph {
namespace {

TEST(ProgressTextTest, AnyNameGivesValidJson) {
    struct Case {
        const char* what;
        std::string name;
        std::string stored;
    };
    const std::string rocket = "\xF0\x9F\x9A\x80";  // U+1F680, two UTF-16 units
    const std::string bad = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain", "Ada", "Ada"},
        {"Japanese", "宇宙太郎", "宇宙太郎"},
        {"a character outside the first plane", "ab" + rocket, "ab" + rocket},
        {"cut through a four-byte character", "ab\xF0\x9F", "ab" + bad + bad},
        {"a stray byte", "a\xFF" "b", "a" + bad + "b"},
        {"an overlong slash", "\xC0\xAF", bad + bad},
        {"a lone surrogate written as UTF-8", "x\xED\xA0\x80", "x" + bad + bad + bad},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", bad + bad + bad + bad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Character ch(c.name, 3, 4, 0, 250);
        std::string text;
        ASSERT_NO_THROW(text = ToJson(ch));
        auto back = CharacterFromJson(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(back->_playerName, c.stored);
        EXPECT_EQ(back->_score, 250);
    }
}

TEST(ProgressTextTest, CutsCountUtf16UnitsAndKeepCharactersWhole) {
    const std::string rocket = "\xF0\x9F\x9A\x80";
    struct Case {
        std::string text;
        size_t units;
        std::string cut;
    };
    const Case cases[] = {
        {"Commander Ada Lovelace", 12, "Commander Ad"},
        {"ab" + rocket + "c", 3, "ab"},  // the pair does not fit in the one unit left
        {"ab" + rocket + "c", 4, "ab" + rocket},
        {"宇宙飛行士の太郎さんです", 5, "宇宙飛行士"},
        {"short", 16, "short"},
        {"a\xFF", 16, "a\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CutUtf16(c.text, c.units), c.cut);
        EXPECT_LE(Utf16Length(CutUtf16(c.text, c.units)), c.units);
    }
    EXPECT_EQ(Utf16Length("ab" + rocket), 4u);
    EXPECT_EQ(Utf16Length("宇宙"), 2u);
}

}  // namespace
}  // namespace zeph
