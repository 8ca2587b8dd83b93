/*
 * Grows a model's box point by point and tests whether a matrix takes that box wholly outside the
 * clip volume, so that its draw can be skipped.
 */
#include "scene/Bounds.h"

#include <array>

void Bounds::add(const glm::vec3& point) {
  // The first point replaces the zero defaults, which would otherwise pull the origin into the
  // box.
  low = valid ? glm::min(low, point) : point;
  high = valid ? glm::max(high, point) : point;
  valid = true;
}

bool outsideClipVolume(const glm::mat4& clipFromModel, const Bounds& bounds, ClipPlanes planes) {
  if (!bounds.valid) {
    return true;
  }
  // -x, +x, -y, +y, near, far: whether every corner so far lies outside it.
  std::array<bool, 6> allOutside{true, true, true, true, true, true};
  // Scales with the coordinates, as rounding does; the constant part keeps a margin for a box at
  // the origin.
  const glm::vec3 margin =
      1e-4f * (glm::abs(bounds.low) + glm::abs(bounds.high)) + glm::vec3(1e-4f);
  const glm::vec3 low = bounds.low - margin;
  const glm::vec3 high = bounds.high + margin;
  for (int corner = 0; corner < 8; ++corner) {
    // Bits 0, 1 and 2 of `corner` choose high or low for x, y and z: corner 5 is high x, low y,
    // high z.
    const glm::vec4 point((corner & 1) != 0 ? high.x : low.x, (corner & 2) != 0 ? high.y : low.y,
                          (corner & 4) != 0 ? high.z : low.z, 1.0f);
    const glm::vec4 c = clipFromModel * point;
    allOutside[0] = allOutside[0] && c.x < -c.w;
    allOutside[1] = allOutside[1] && c.x > c.w;
    allOutside[2] = allOutside[2] && c.y < -c.w;
    allOutside[3] = allOutside[3] && c.y > c.w;
    allOutside[4] = allOutside[4] && c.z < 0.0f;
    allOutside[5] = allOutside[5] && c.z > c.w;
  }
  // The side planes come first in the array, so a count of 4 leaves out near and far.
  const size_t planeCount = planes == ClipPlanes::All ? 6 : 4;
  for (size_t plane = 0; plane < planeCount; ++plane) {
    if (allOutside[plane]) {
      return true;
    }
  }
  return false;
}

bool outsideView(const glm::mat4& viewProjection, const glm::mat4& model, const Bounds& bounds,
                 ClipPlanes planes) {
  return outsideClipVolume(viewProjection * model, bounds, planes);
}
