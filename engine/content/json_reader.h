// A quick reader for the JSON that content files hold. It builds the same tree
// nlohmann-json's parser builds (the same types: unsigned, signed and float numbers
// alike; the later of two equal keys), several times faster, and gives up on anything
// out of the ordinary (a fault, a byte-order mark, a \u escape, a number that needs
// more than 18 digits, nesting past a few hundred): the caller then parses the text
// with nlohmann-json, whose error messages are the ones players and tests see.
#pragma once

#include <string_view>

#include "platform/json.h"

namespace zeph {

// True with the tree in `out`; false (and `out` unspecified) to leave the text to
// nlohmann-json.
bool ReadPlainJson(std::string_view text, Json& out);

}  // namespace zeph
