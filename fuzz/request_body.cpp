// A request body as any client may send it to the game service, read as each kind of
// request: it must give a parsed request or an error naming the field, never a crash.
#include "fuzz/fuzz_support.h"
#include "server/api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zeph;
    const std::string_view body = fuzz::Text(data, size);
    for (auto kind : {server::BodyKind::Login, server::BodyKind::UpdateUserData, server::BodyKind::DisplayName,
                      server::BodyKind::Statistics}) {
        auto parsed = server::ParseRequestBody(kind, body);
        (void)parsed;
    }
    (void)server::ParseIntParam(std::string(body), "fuzz", -1000, 1000);
    return 0;
}
