/*
 * Bridges the game's C++ calls to JavaScript in the page. Text goes out as UTF-8 pointers that the
 * script copies into its own strings during the call, so a temporary's c_str() is enough. Apart
 * from the query and the visibility test, each call goes through Module.zephPage, which must exist
 * by then.
 */
#include "engine/web/web_page.h"

#include <emscripten.h>

#include <cstdlib>

// The page's side of these lives in web/pre.js (Module.zephPage).
EM_JS(char*, zeph_page_query, (), {
    const q = (typeof location !== 'undefined' && location.search) ? location.search : '';
    const n = lengthBytesUTF8(q) + 1;
    const p = _malloc(n);
    stringToUTF8(q, p, n);
    return p;
});
// With no document at all, the answer is visible.
EM_JS(int, zeph_page_visible, (), { return (typeof document === 'undefined' || !document.hidden) ? 1 : 0; });
// Reading clears the flag, so a second caller gets 0 until it is set again.
EM_JS(int, zeph_page_take_resumed, (), {
    const r = Module.zephPage.page.resumed;
    Module.zephPage.page.resumed = false;
    return r ? 1 : 0;
});
EM_JS(void, zeph_page_fail, (const char* message), { Module.zephPage.fail(UTF8ToString(message)); });
EM_JS(void, zeph_page_state, (const char* state), { Module.zephPage.setState(UTF8ToString(state)); });
EM_JS(void, zeph_page_scene, (const char* scene, double frames), { Module.zephPage.setScene(UTF8ToString(scene), frames); });
EM_JS(void, zeph_page_report, (const char* json), { Module.zephPage.setReport(UTF8ToString(json)); });
EM_JS(void, zeph_page_save, (), { Module.zephPage.saveProfile(); });

namespace zeph::WebPage {

std::string Query() {
    char* q = zeph_page_query();
    std::string out = q ? q : "";
    // The script took this block with _malloc, so it is freed here, once out holds its own copy.
    std::free(q);
    return out;
}

bool Visible() { return zeph_page_visible() != 0; }
bool TakeResumed() { return zeph_page_take_resumed() != 0; }
void Fail(const std::string& message) { zeph_page_fail(message.c_str()); }
void SetState(const std::string& state) { zeph_page_state(state.c_str()); }

void SetScene(const std::string& scene, long frames) {
    // Said to the page only when it changes, and every second's frames, not at every frame.
    static std::string last;
    // With an unchanged scene, frame 120 is sent and 121 to 179 are dropped; a new name passes at
    // any count.
    if (scene == last && frames % 60 != 0) return;
    last = scene;
    zeph_page_scene(scene.c_str(), static_cast<double>(frames));
}

void SetReport(const std::string& json) { zeph_page_report(json.c_str()); }
void SaveProfileSoon() { zeph_page_save(); }

}  // namespace zeph::WebPage
