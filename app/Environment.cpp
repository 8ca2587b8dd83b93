// The one place the program reads its environment.
#include "app/Environment.h"

#include <cstdlib>

Settings settingsFromEnvironment() {
  return parseSettings([](const char* name) { return std::getenv(name); });
}
