// Breaking a paragraph into lines that fit a label: between words, and in Japanese
// between any two characters except before closing marks and small kana (and after
// opening brackets), the way Japanese text is set.
#include <string>
#include <string_view>

#include "engine/render/text.h"
#include "engine/core/utf8.h"

namespace zeph {

namespace {

bool IsSpace(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000; }

bool IsCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x20000 && c <= 0x2FFFF);
}

bool OneOf(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

bool NoBreakBefore(char32_t c) {
    return OneOf(c, U"、。，．・：；？！ー」』）〕］｝〉》ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ々〜…‥),.!?:;%");
}

bool NoBreakAfter(char32_t c) { return OneOf(c, U"「『（〔［｛〈《([{"); }

bool BreakBefore(char32_t prev, char32_t c) {
    if (IsSpace(c)) return false;  // spaces stay at the end of the piece before them
    if (IsSpace(prev)) return true;
    if (NoBreakBefore(c) || NoBreakAfter(prev)) return false;
    return IsCjk(prev) || IsCjk(c);
}

std::string TrimEnd(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    while (s.size() >= 3 && s.compare(s.size() - 3, 3, "\xE3\x80\x80") == 0) s.resize(s.size() - 3);
    return s;
}

}  // namespace

std::vector<std::string> TextRenderer::Wrap(std::string_view paragraph, int pixelSize, float wrapWidth) {
    if (paragraph.empty() || LineWidth(paragraph, pixelSize) <= wrapWidth) return {std::string(paragraph)};
    std::vector<std::string_view> pieces;
    size_t start = 0;
    char32_t prev = 0;
    ForEachUtf8(paragraph, [&](char32_t c, size_t at, size_t) {
        if (at > 0 && BreakBefore(prev, c)) {
            pieces.push_back(paragraph.substr(start, at - start));
            start = at;
        }
        prev = c;
    });
    pieces.push_back(paragraph.substr(start));

    std::vector<std::string> lines;
    std::string line;
    for (std::string_view piece : pieces) {
        std::string longer = line + std::string(piece);
        if (line.empty() || LineWidth(TrimEnd(longer), pixelSize) <= wrapWidth) {
            line = std::move(longer);
        } else {
            lines.push_back(TrimEnd(line));
            line = std::string(piece);
        }
    }
    lines.push_back(TrimEnd(line));
    return lines;
}

}  // namespace zeph
