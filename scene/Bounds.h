#pragma once

#include <glm/glm.hpp>

// An axis-aligned box in a model's own space: what a draw of the model can cover, whatever the
// matrix it is drawn with.
struct Bounds {
  glm::vec3 low{0.0f};
  glm::vec3 high{0.0f};
  // False for a model without vertices: it draws nothing anywhere.
  bool valid = false;

  // Grows the box to hold the point.
  void add(const glm::vec3& point);
};

// Which of the clip volume's planes a test looks at: a pass with depth clamping draws what lies
// before its near or beyond its far plane too, so only the four side planes count there.
enum class ClipPlanes { All, Sides };

// True when no point of the box, taken through clipFromModel, lies inside the clip volume
// (-w <= x, y <= w and 0 <= z <= w): all eight corners lie outside one and the same plane. The
// planes are linear in homogeneous coordinates, so this holds for the whole box, also for
// corners behind the eye; a box that straddles a corner of the volume without touching it is
// kept (the test is conservative), and so is one that only touches a plane within rounding: the
// box is widened by a little more than the rounding of the product.
bool outsideClipVolume(const glm::mat4& clipFromModel, const Bounds& bounds,
                       ClipPlanes planes = ClipPlanes::All);

// True when nothing of a model with these bounds, placed by `model`, would be drawn under
// `viewProjection` (the clip volume's test on clip-from-model, which is viewProjection * model).
bool outsideView(const glm::mat4& viewProjection, const glm::mat4& model, const Bounds& bounds,
                 ClipPlanes planes = ClipPlanes::All);
