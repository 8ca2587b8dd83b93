/*
 * Turns a comma-separated list of pass names into one flag per pass, read from the environment or
 * given directly. An unset variable skips nothing, while an unknown name throws.
 */
#include "renderer/SkippedPasses.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

SkippedPasses parseSkippedPasses(const char* list) {
  SkippedPasses skipped;
  if (list == nullptr) {
    return skipped;
  }
  // An empty entry (a stray comma, an empty value) is a typing error, not "nothing".
  const std::string text(list);
  size_t start = 0;
  // For "sky,terrain" the first comma is at 3, giving "sky" and start 4; no further comma is
  // found, so "terrain" is the last entry. For "sky," start equals the length, substr yields an
  // empty name and the parse throws.
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string name =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    bool* flag = name == "compute"     ? &skipped.compute
                 : name == "shadow"    ? &skipped.shadow
                 : name == "sky"       ? &skipped.sky
                 : name == "objects"   ? &skipped.objects
                 : name == "terrain"   ? &skipped.terrain
                 : name == "particles" ? &skipped.particles
                                       : nullptr;
    if (flag == nullptr) {
      throw std::runtime_error("SOLVENNE_SKIP_PASSES=\"" + std::string(list) +
                               "\" is not valid: expected some of compute, shadow, sky, objects, "
                               "terrain, particles separated by commas");
    }
    *flag = true;
    if (comma == std::string::npos) {
      return skipped;
    }
    start = comma + 1;
  }
}

SkippedPasses skippedPassesFromEnvironment() {
  return parseSkippedPasses(std::getenv("SOLVENNE_SKIP_PASSES"));
}
