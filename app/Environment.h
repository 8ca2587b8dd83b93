#pragma once

#include "platform/Settings.h"

// The settings of this process's environment. Throws std::runtime_error naming the switch on a
// malformed value.
Settings settingsFromEnvironment();
