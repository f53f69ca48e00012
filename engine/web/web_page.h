// The page around the game in a browser: its address, what it shows of the game's state,
// and the write-back of the player's folder to IndexedDB. WebAssembly build only.
#pragma once

#include <string>

namespace zeph::WebPage {

// The page address's query ("?pilot&seed=3"), or empty.
std::string Query();
// False while the tab is hidden (another tab, the phone's home screen).
bool Visible();
// True once after the tab comes back: the time it was hidden is no game time (the browser
// calls no frame meanwhile, so the next one would find it all gone at once).
bool TakeResumed();
// Shows why the game cannot go on, over the page, and says it on the console.
void Fail(const std::string& message);
// What the page tells its checks and the person: "running", "ended".
void SetState(const std::string& state);
void SetScene(const std::string& scene, long frames);
// The run's JSON report, kept on the page (zephrana.report) and printed on the console.
void SetReport(const std::string& json);
// Writes /profile back to IndexedDB soon (at once if no write is under way, else once it
// is done): after every save, so that a closed tab loses nothing.
void SaveProfileSoon();

}  // namespace zeph::WebPage
