#include "engine/content/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace zeph {

namespace {

// Reads one document from a contiguous buffer. nlohmann-json's lexer goes through an
// input adapter a character at a time and keeps a copy of every token for its messages;
// a level file is a few hundred thousand characters read at every start. Every rule here
// is the same as or stricter than nlohmann-json's: what is read here, it reads the same.
class Reader {
public:
    Reader(const char* begin, const char* end) : p_(begin), e_(end) {}

    bool Document(Json& out) {
        SkipSpace();
        if (!Value(out, 0)) return false;
        SkipSpace();
        return p_ == e_;
    }

private:
    // Past anything a person writes; deeper text is left to nlohmann-json, which has no
    // recursion to run out of.
    static constexpr int kMaxDepth = 256;

    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    void SkipSpace() {
        while (p_ != e_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool Value(Json& out, int depth) {
        if (p_ == e_) return false;
        switch (*p_) {
            case '{': return Object(out, depth);
            case '[': return Array(out, depth);
            case '"': {
                std::string s;
                if (!String(s)) return false;
                out = std::move(s);
                return true;
            }
            case 't':
                if (!Word("true")) return false;
                out = true;
                return true;
            case 'f':
                if (!Word("false")) return false;
                out = false;
                return true;
            case 'n':
                if (!Word("null")) return false;
                out = nullptr;
                return true;
            default: return Number(out);
        }
    }

    bool Word(std::string_view word) {
        if (static_cast<size_t>(e_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
        p_ += word.size();
        return true;
    }

    bool Object(Json& out, int depth) {
        if (depth >= kMaxDepth) return false;
        ++p_;
        out = Json::object();
        Json::object_t& members = *out.get_ptr<Json::object_t*>();
        SkipSpace();
        if (p_ != e_ && *p_ == '}') {
            ++p_;
            return true;
        }
        std::string key;
        for (;;) {
            SkipSpace();
            if (p_ == e_ || *p_ != '"') return false;
            key.clear();
            if (!String(key)) return false;
            SkipSpace();
            if (p_ == e_ || *p_ != ':') return false;
            ++p_;
            SkipSpace();
            // A key given twice keeps its later value, as nlohmann-json's parser does.
            auto slot = members.try_emplace(std::move(key)).first;
            if (!Value(slot->second, depth + 1)) return false;
            SkipSpace();
            if (p_ == e_) return false;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ != '}') return false;
            ++p_;
            return true;
        }
    }

    bool Array(Json& out, int depth) {
        if (depth >= kMaxDepth) return false;
        ++p_;
        out = Json::array();
        Json::array_t& items = *out.get_ptr<Json::array_t*>();
        SkipSpace();
        if (p_ != e_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            SkipSpace();
            items.emplace_back();
            if (!Value(items.back(), depth + 1)) return false;
            SkipSpace();
            if (p_ == e_) return false;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ != ']') return false;
            ++p_;
            return true;
        }
    }

    // At the opening quote. Control characters, DEL and \u escapes are left to
    // nlohmann-json; other bytes past ASCII must be well-formed UTF-8.
    bool String(std::string& s) {
        ++p_;
        const char* run = p_;
        for (;;) {
            if (p_ == e_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                s.append(run, p_);
                ++p_;
                return true;
            }
            if (c == '\\') {
                s.append(run, p_);
                if (!Escape(s)) return false;
                run = p_;
                continue;
            }
            if (c < 0x20 || c == 0x7F) return false;
            if (c < 0x80) {
                ++p_;
                continue;
            }
            if (!Utf8Sequence()) return false;
        }
    }

    bool Escape(std::string& s) {
        if (e_ - p_ < 2) return false;
        char c;
        switch (p_[1]) {
            case '"': c = '"'; break;
            case '\\': c = '\\'; break;
            case '/': c = '/'; break;
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            default: return false;
        }
        s.push_back(c);
        p_ += 2;
        return true;
    }

    // One well-formed UTF-8 sequence of two to four bytes (no overlong forms, no
    // surrogates, nothing past U+10FFFF).
    bool Utf8Sequence() {
        const auto c = static_cast<unsigned char>(*p_);
        int more;
        unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c == 0xE0) {
            more = 2;
            lo = 0xA0;
        } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
            more = 2;
        } else if (c == 0xED) {
            more = 2;
            hi = 0x9F;
        } else if (c == 0xF0) {
            more = 3;
            lo = 0x90;
        } else if (c >= 0xF1 && c <= 0xF3) {
            more = 3;
        } else if (c == 0xF4) {
            more = 3;
            hi = 0x8F;
        } else {
            return false;
        }
        if (e_ - p_ <= more) return false;
        for (int i = 1; i <= more; ++i) {
            const auto b = static_cast<unsigned char>(p_[i]);
            if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return false;
        }
        p_ += more + 1;
        return true;
    }

    // JSON's number grammar. Whole numbers are unsigned when not negative, signed when
    // negative ("-0" too); a fraction or an exponent makes a float, rounded as strtod
    // rounds (correctly).
    bool Number(Json& out) {
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == e_) return false;
        const char* digits = p_;
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ != e_ && IsDigit(*p_)) ++p_;
        } else {
            return false;
        }
        const auto wholeDigits = static_cast<size_t>(p_ - digits);
        bool isFloat = false;
        if (p_ != e_ && *p_ == '.') {
            ++p_;
            if (p_ == e_ || !IsDigit(*p_)) return false;
            while (p_ != e_ && IsDigit(*p_)) ++p_;
            isFloat = true;
        }
        if (p_ != e_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != e_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == e_ || !IsDigit(*p_)) return false;
            while (p_ != e_ && IsDigit(*p_)) ++p_;
            isFloat = true;
        }
        if (!isFloat) {
            // 18 digits always fit either type; longer ones may turn into floats there.
            if (wholeDigits > 18) return false;
            uint64_t v = 0;
            for (const char* d = digits; d != p_; ++d) v = v * 10 + static_cast<uint64_t>(*d - '0');
            if (negative)
                out = -static_cast<int64_t>(v);
            else
                out = v;
            return true;
        }
        double v = 0;
        auto [end, ec] = std::from_chars(start, p_, v);
        if (ec != std::errc() || end != p_ || !std::isfinite(v)) return false;
        out = v;
        return true;
    }

    const char* p_;
    const char* e_;
};

}  // namespace

bool ReadPlainJson(std::string_view text, Json& out) {
    Reader r(text.data(), text.data() + text.size());
    return r.Document(out);
}

}  // namespace zeph
