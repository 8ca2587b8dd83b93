#include "scene/TangentFrame.h"

#include <cmath>

namespace {

bool isUnit(const glm::vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) &&
         std::fabs(glm::length(v) - 1.0f) < 1e-4f;
}

} // namespace

// A normal parallel to the reference leaves nothing to normalise, so (1, 0, 0) stands in; the
// frame never holds a non-number. The frame is worked out in double precision: squaring a large
// stored normal (1e20 and up) overflows a float, and the normalised vectors would come out as
// zero. Whether a reference is usable is judged relative to the lengths involved, so a short but
// valid stored normal gets the frame of the fixed reference, not the stand-in.
void buildReferenceTangentFrame(Vertex& vertex) {
  // The sine of the angle below which the normal counts as parallel to the reference.
  constexpr double kMinSine = 1e-3;
  const glm::dvec3 normal(vertex.normal);

  for (const glm::dvec3 reference : {glm::dvec3(0.0, 1.0, 1.0), glm::dvec3(1.0, 0.0, 0.0)}) {
    const glm::dvec3 t = reference - normal * glm::dot(normal, reference);
    // Normals are used as stored, so a long normal along the reference leaves t long but
    // parallel to it: the cross product tells both cases apart from a usable frame.
    const double tLength = glm::length(t);
    if (tLength >= kMinSine * glm::length(reference) &&
        glm::length(glm::cross(normal, t)) >= kMinSine * glm::length(normal) * tLength) {
      const glm::dvec3 tangent = glm::normalize(t);
      const glm::vec3 bitangent(glm::normalize(glm::cross(normal, tangent)));
      if (isUnit(glm::vec3(tangent)) && isUnit(bitangent)) {
        vertex.tangent = glm::vec3(tangent);
        vertex.bitangent = bitangent;
        return;
      }
    }
  }
  // A zero normal has no frame; any orthonormal pair keeps the vertex usable.
  vertex.tangent = glm::normalize(glm::vec3(0.0f, 1.0f, 1.0f));
  vertex.bitangent = glm::normalize(glm::vec3(0.0f, 1.0f, -1.0f));
}
