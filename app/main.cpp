#include "app/Application.h"
#include "app/Environment.h"

#include <exception>
#include <iostream>

int main() {
  try {
    // A malformed switch ends the run before anything is created.
    Application application(settingsFromEnvironment());
    application.run();
  } catch (const std::exception& error) {
    std::cerr << error.what() << std::endl;
    return 1;
  }
  return 0;
}
