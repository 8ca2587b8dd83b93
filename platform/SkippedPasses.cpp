/*
 * Turns a comma-separated list of pass names into one flag per pass and rejects the whole list at
 * the first unknown name.
 */
#include "platform/SkippedPasses.h"

#include "platform/CommaList.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

SkippedPasses parseSkippedPasses(const char* list) {
  SkippedPasses skipped;
  if (list == nullptr) {
    return skipped;
  }
  for (const std::string& name : splitCommaList(list)) {
    // Picks the address of the flag, so the check and the assignment are written once; a name
    // given twice just sets its flag again.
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
  }
  return skipped;
}
