// Time as the game sees it. Only the main loop writes these values; logic never reads a
// wall clock. Game time is scaled by timeScale (0 pauses it); real time always runs.
#pragma once

namespace zeph {

struct Time {
    // Scaled duration of the current step: the frame's during the frame step, the fixed
    // step's during physics steps. Zero while paused.
    float deltaTime = 0;
    // Game-time length of one physics step, seconds (content: project settings).
    float fixedDeltaTime = 0.02f;
    // The scaled game clock, seconds since the run began; stops while paused.
    double time = 0;
    // Unscaled frame duration and real time since the run began.
    float unscaledDeltaTime = 0;
    double realtimeSinceStartup = 0;
    // Global time scale: 1 normal, 0 paused.
    float timeScale = 1;
    long frameCount = 0;
    long physicsStepCount = 0;
    bool inFixedStep = false;
};

}  // namespace zeph
