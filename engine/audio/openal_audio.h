// Sound through OpenAL Soft. Engine-only.
#pragma once

#include <memory>

#include "platform/audio.h"

namespace zeph {

class Log;

// The device's backend, or null when there is no sound device (CI, a headless box):
// the game then runs silent and says so once in the log.
std::unique_ptr<AudioBackend> OpenOpenAlBackend(Log& log);

}  // namespace zeph
