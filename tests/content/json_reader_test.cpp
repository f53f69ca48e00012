// The quick reader of content JSON builds exactly the tree nlohmann-json builds (the
// same number types, the same bits of every float, the later of two equal keys) for every
// shipped file and a table of awkward texts, and gives up on everything nlohmann-json
// refuses, so that nlohmann-json's messages still name the fault.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/content/json_reader.h"
#include "platform/json.h"

namespace zeph {
namespace {

namespace fs = std::filesystem;

// Json's own == takes 1, 1u and 1.0 for equal; a loader asks for the type.
::testing::AssertionResult SameTree(const Json& a, const Json& b, const std::string& at = "") {
    if (a.type() != b.type())
        return ::testing::AssertionFailure() << at << ": " << a.type_name() << " against " << b.type_name()
                                             << " (" << a.dump() << " / " << b.dump() << ")";
    switch (a.type()) {
        case Json::value_t::object: {
            if (a.size() != b.size()) return ::testing::AssertionFailure() << at << ": object sizes differ";
            for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
                if (ia.key() != ib.key()) return ::testing::AssertionFailure() << at << ": key " << ia.key();
                if (auto r = SameTree(*ia, *ib, at + "/" + ia.key()); !r) return r;
            }
            return ::testing::AssertionSuccess();
        }
        case Json::value_t::array:
            if (a.size() != b.size()) return ::testing::AssertionFailure() << at << ": array sizes differ";
            for (size_t i = 0; i < a.size(); ++i)
                if (auto r = SameTree(a[i], b[i], at + "/" + std::to_string(i)); !r) return r;
            return ::testing::AssertionSuccess();
        case Json::value_t::number_float: {
            double x = a.get<double>(), y = b.get<double>();
            if (std::memcmp(&x, &y, sizeof x))
                return ::testing::AssertionFailure() << at << ": " << a.dump() << " against " << b.dump();
            return ::testing::AssertionSuccess();
        }
        default:
            if (a != b) return ::testing::AssertionFailure() << at << ": " << a.dump() << " against " << b.dump();
            return ::testing::AssertionSuccess();
    }
}

std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(JsonReader, ReadsEveryShippedFileAsNlohmannDoes) {
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(ZEPH_SOURCE_CONTENT_DIR)) {
        if (entry.path().extension() != ".json") continue;
        const std::string text = FileText(entry.path());
        Json quick;
        ASSERT_TRUE(ReadPlainJson(text, quick)) << entry.path() << ": the shipped content is plain";
        EXPECT_TRUE(SameTree(quick, Json::parse(text))) << entry.path();
        ++files;
    }
    EXPECT_GT(files, 10);
}

TEST(JsonReader, AwkwardTextsReadTheSameOrAreLeftToNlohmann) {
    // Texts both read: the trees must match.
    const std::vector<std::string> same = {
        R"({})",
        R"( [ ] )",
        "\t{\r\n\"a\" :\n1 }\n",
        R"({"a": 1, "a": [2], "b": {"a": 3}})",  // the later key wins
        R"([0, -0, 1, -1, 18446744073, -9223372036, 999999999999999999, -999999999999999999])",
        R"([0.0, -0.0, 1.5, -2.25e3, 1E-5, 1e+5, 6.02214076e23, 0.1, 2.2250738585072014e-308, 1.7976931348623157e308])",
        R"([4.9e-324, 1e-320, 123456789012345678901234567890.5, 0.30000000000000004, 3.141592653589793238462643])",
        R"(["", "plain", "quote \" slash \\ \/ \b\f\n\r\t", "↑ → é 日本 😀", "\u00e9"])",
        R"([true, false, null, [[[]]], {"": ""}])",
        R"({"version": 1, "objects": [{"id": "a", "position": [1, 2.5, -3]}]})",
        std::string(300, '[') + std::string(300, ']'),  // deeper than the quick reader goes
        R"([12345678901234567890, -12345678901234567890, 123456789012345678901234567890])",
        "\xEF\xBB\xBF{\"bom\": 1}",
    };
    for (const std::string& text : same) {
        Json quick;
        Json reference = Json::parse(text);
        if (ReadPlainJson(text, quick)) {
            EXPECT_TRUE(SameTree(quick, reference)) << text;
        }
    }
    // Texts nlohmann-json refuses: the quick reader must leave every one to it.
    const std::vector<std::string> refused = {
        "",
        " ",
        "{",
        "{\"a\" 1}",
        "{\"a\": 1,}",
        "[1, 2,]",
        "[1 2]",
        "{'a': 1}",
        "{a: 1}",
        "[01]",
        "[1.]",
        "[.5]",
        "[-]",
        "[+1]",
        "[1e]",
        "[1e+]",
        "[0x10]",
        "[1e400]",
        "[-1e400]",
        "[NaN]",
        "[Infinity]",
        "[tru]",
        "[truex]",
        "[nul]",
        "{} {}",
        "{}x",
        "[\"unterminated]",
        "[\"tab\there\"]",
        std::string("[\"nul\0byte\"]", 12),
        "[\"bad \\x escape\"]",
        "[\"\\u12\"]",
        "[\"\\ud800\"]",
        "[\"\xC0\xAF\"]",          // overlong
        "[\"\xED\xA0\x80\"]",      // a surrogate
        "[\"\xF4\x90\x80\x80\"]",  // past U+10FFFF
        "[\"\xE2\x86\"]",          // cut short
        "[\"\x80\"]",
        "// a comment\n{}",
    };
    for (const std::string& text : refused) {
        EXPECT_THROW(Json::parse(text), Json::exception) << text;
        Json quick;
        EXPECT_FALSE(ReadPlainJson(text, quick)) << text;
    }
}

}  // namespace
}  // namespace zeph
