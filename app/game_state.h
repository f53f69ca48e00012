// The game's state as tools outside it see it: the report of a run, and whether the
// ending has been decided (for --until gameover).
#pragma once

#include <string>

#include "platform/json.h"

namespace zeph {

class World;

// "won", "lost" or "draw" once the game-over sequence has shown its result, else "flying".
std::string Outcome(const World& world);
bool OutcomeDecided(const World& world);
// Level, scores, astronauts, flags, tanks, rocket, outcome and analytics events; fields
// whose source is not in the loaded scene are left out.
Json GameStateReport(const World& world);

}  // namespace zeph
