/*
 * Plans a closed camera loop over the terrain, checks it and writes it as JSON. planCameraFlight()
 * turns the waypoints into absolute poses, samples a closed spline through them once per keyframe
 * and raises keyframes that come too near the sand. writeCameraPath() starts from that plan, tests
 * the straight pieces between keyframes against sand, obstacles and turning limits, and opens the
 * output only once they pass. The CameraFlight methods play the same keyframes back by frame
 * number with a linear mix, so the checks look at the path that is really flown.
 */
#include "CameraPath.h"

#include "Ruins.h"

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

namespace {

constexpr float kPi = 3.14159265f;
constexpr int kFramesPerSecond = CameraFlight::kFramesPerSecond;
// Must agree with CameraFlight::kFramesPerKeyframe: 30 frames at 30 per second are one second. If
// only one of the two changed, the frame numbers in the file would no longer match the playback
// methods.
constexpr float kKeyframeSeconds = 1.0f;
constexpr float kClearance = 3.0f;

struct Waypoint {
  float time;
  glm::vec3 position; // x, height above the highest sand nearby, z; relative to the ruins
  bool lookAt;        // true: `look` is a point relative to the ruins; false: (yaw, pitch, 0)
  glm::vec3 look;
};

// The times must rise strictly and stay below kLoopSeconds, because sample() finds its segment by
// them and catmullRom() divides by their differences.
std::vector<Waypoint> waypoints() {
  std::vector<Waypoint> w;
  // Approach from the sunny side, low over the sand, looking at the temple.
  w.push_back({0.0f, {6.0f, 9.0f, 112.0f}, true, {0.0f, 3.0f, 0.0f}});
  w.push_back({3.0f, {3.0f, 7.5f, 74.0f}, true, {0.0f, 3.0f, 0.0f}});
  // One full turn around the ruins, always facing the altar.
  for (int k = 0; k <= 8; ++k) {
    // Steps of 45 degrees. At k = 2 the angle is a quarter turn, so the camera is at x = 42, z = 0
    // and 7 above the sand; at k = 1 it is 9 above. k = 8 repeats the place of k = 0 and completes
    // the circle.
    float a = 2.0f * kPi * static_cast<float>(k) / 8.0f;
    float radius = 42.0f;
    float above = 7.0f + 2.0f * std::sin(2.0f * a);
    // The circle lasts from 6 to 18 seconds, which leaves 2.5 seconds to reach the next waypoint.
    w.push_back({6.0f + 1.5f * static_cast<float>(k),
                 {radius * std::sin(a), above, radius * std::cos(a)},
                 true,
                 {0.0f, 3.5f, 0.0f}});
  }
  // Out over the dunes, turning right all the way round, so the loop's total turn is zero.
  w.push_back({20.5f, {28.0f, 8.0f, 62.0f}, false, {4.71f, -0.14f, 0.0f}});
  w.push_back({23.5f, {52.0f, 12.0f, 130.0f}, false, {3.50f, -0.24f, 0.0f}});
  w.push_back({26.5f, {40.0f, 13.0f, 210.0f}, false, {2.95f, -0.16f, 0.0f}});
  // Level look across the dunes toward the low sun, then along the horizon.
  w.push_back({29.5f, {5.0f, 13.0f, 250.0f}, false, {2.75f, 0.06f, 0.0f}});
  w.push_back({32.5f, {-45.0f, 13.0f, 225.0f}, false, {2.00f, -0.04f, 0.0f}});
  // Swing back toward the distant temple and close the loop.
  w.push_back({35.5f, {-38.0f, 12.0f, 165.0f}, true, {0.0f, 3.0f, 0.0f}});
  return w;
}

// Later than the last waypoint at 35.5: the remaining 2.5 seconds are the segment back to the
// first one. Keep it a whole multiple of kKeyframeSeconds, since the keyframe count is rounded
// from it.
constexpr float kLoopSeconds = 38.0f;

// Catmull-Rom through points at non-uniform times (Barry-Goldman form).
glm::vec3 catmullRom(const glm::vec3 p[4], const float t[4], float s) {
  // x may lie outside ta..tb, in which case this extrapolates; the first and third calls below
  // rely on that. ta and tb must differ.
  auto lerp = [](glm::vec3 a, glm::vec3 b, float ta, float tb, float x) {
    return a * ((tb - x) / (tb - ta)) + b * ((x - ta) / (tb - ta));
  };
  glm::vec3 a1 = lerp(p[0], p[1], t[0], t[1], s);
  glm::vec3 a2 = lerp(p[1], p[2], t[1], t[2], s);
  glm::vec3 a3 = lerp(p[2], p[3], t[2], t[3], s);
  glm::vec3 b1 = lerp(a1, a2, t[0], t[2], s);
  glm::vec3 b2 = lerp(a2, a3, t[1], t[3], s);
  // s runs from t[1] to t[2]. At s = t[1] every step reduces to p[1], and at s = t[2] to p[2], so
  // the curve passes through the waypoints themselves.
  return lerp(b1, b2, t[1], t[2], s);
}

struct Pose {
  glm::vec3 position;
  glm::vec3 angles; // pitch, yaw, roll
};

// Positions and angles of the waypoints, angles unwrapped along the loop.
struct Track {
  std::vector<float> times;
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> angles;
};

// Expects a time from 0 up to, but not including, kLoopSeconds.
Pose sample(const Track& track, float time) {
  const int n = static_cast<int>(track.times.size());
  // The segment from the last waypoint back to the first is the default, as no pair of neighbours
  // in the list covers it.
  int seg = n - 1;
  for (int i = 0; i + 1 < n; ++i) {
    if (time >= track.times[i] && time < track.times[i + 1]) {
      seg = i;
    }
  }
  glm::vec3 pos[4];
  glm::vec3 ang[4];
  float times[4];
  for (int k = -1; k <= 2; ++k) {
    int idx = seg + k;
    // Neighbours across the seam keep their pose but have their time moved by one loop, so the
    // four times still rise. At time 36 the waypoints used are those at 32.5, 35.5, 0 + 38 and 3 +
    // 38.
    float shift = 0.0f;
    if (idx < 0) {
      idx += n;
      shift = -kLoopSeconds;
    } else if (idx >= n) {
      idx -= n;
      shift = kLoopSeconds;
    }
    pos[k + 1] = track.positions[idx];
    ang[k + 1] = track.angles[idx];
    times[k + 1] = track.times[idx] + shift;
  }
  return {catmullRom(pos, times, time), catmullRom(ang, times, time)};
}

// Adds whole turns until the angle is within half a turn of the reference: 0.1 near 6.2 becomes
// about 6.38, the same heading without the jump.
float unwrapNear(float angle, float reference) {
  return angle + 2.0f * kPi * std::round((reference - angle) / (2.0f * kPi));
}

// Each box is grown by 1.5 on every side, so the camera also keeps that distance from its faces.
bool insideObstacle(glm::vec3 p, const std::vector<Bounds>& obstacles) {
  for (const Bounds& b : obstacles) {
    if (glm::all(glm::greaterThan(p, b.min - 1.5f)) && glm::all(glm::lessThan(p, b.max + 1.5f))) {
      return true;
    }
  }
  return false;
}

// Rounds in double so that the JSON holds short decimals: a field of view of 0.8726646 at scale
// 1e6 is written as 0.872665.
double num(float v, double scale) {
  return std::round(static_cast<double>(v) * scale) / scale;
}

} // namespace

// The last position repeats the first and adds no time: 39 keyframes make 38 * 30 = 1140 frames.
// At least two positions are needed, because keyframeAt() takes a remainder by this result.
int CameraFlight::frames() const {
  return static_cast<int>(positions.size() - 1) * kFramesPerKeyframe;
}

namespace {

// Keyframe k and the share of keyframe k + 1 in the pose at that frame of the loop.
std::pair<std::size_t, float> keyframeAt(const CameraFlight& flight, int frame) {
  int loop = flight.frames();
  // The second remainder brings negative frames into the loop: -1 becomes 1139, which is keyframe
  // 37 with a share of 29/30. k + 1 is thus a valid index for every frame.
  frame = ((frame % loop) + loop) % loop;
  return {static_cast<std::size_t>(frame / CameraFlight::kFramesPerKeyframe),
          static_cast<float>(frame % CameraFlight::kFramesPerKeyframe) /
              CameraFlight::kFramesPerKeyframe};
}

} // namespace

glm::vec3 CameraFlight::positionAt(int frame) const {
  auto [k, s] = keyframeAt(*this, frame);
  return glm::mix(positions[k], positions[k + 1], s);
}

glm::mat4 CameraFlight::viewProjectionAt(int frame) const {
  auto [k, s] = keyframeAt(*this, frame);
  glm::vec3 eye = glm::mix(positions[k], positions[k + 1], s);
  glm::vec3 euler = glm::mix(angles[k], angles[k + 1], s);
  // The inner product places the camera in the world; its inverse takes world points into the
  // camera's view.
  glm::mat4 view =
      glm::inverse(glm::translate(glm::mat4(1.0f), eye) * glm::mat4_cast(glm::quat(euler)));
  glm::mat4 projection = glm::perspectiveRH_ZO(fovY, aspect, nearPlane, farPlane);
  // Vulkan's clip space has y pointing down, while glm builds the matrix for y up.
  projection[1][1] *= -1.0f;
  return projection * view;
}

CameraFlight planCameraFlight(const SandTerrain& terrain) {
  Track track;
  for (const Waypoint& p : waypoints()) {
    glm::vec3 q = p.position + kRuinsCenter;
    // Sand below zero counts as zero here, so a waypoint over a deep hollow does not sink into it.
    float ground = std::max(0.0f, terrain.maxHeightAround(glm::vec2(q.x, q.z), 30.0f));
    glm::vec3 position(q.x, ground + p.position.y, q.z);
    // A waypoint stores yaw first, whereas the pose angles are pitch, yaw, roll.
    glm::vec3 angles(p.look.y, p.look.x, 0.0f);
    if (p.lookAt) {
      glm::vec3 d = p.look + kRuinsCenter - position;
      // At zero yaw the camera looks along -z, hence the negated arguments: a target straight
      // toward -x gives atan2(1, 0), a quarter turn.
      angles = glm::vec3(std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)), std::atan2(-d.x, -d.z),
                         0.0f);
    }
    // Euler angles interpolate linearly in the renderer, so the yaw never jumps by 2 pi.
    if (!track.angles.empty()) {
      angles.y = unwrapNear(angles.y, track.angles.back().y);
    }
    track.times.push_back(p.time);
    track.positions.push_back(position);
    track.angles.push_back(angles);
  }
  // The loop closes on the first pose: the heading must have come back without a net turn.
  if (std::fabs(unwrapNear(track.angles.front().y, track.angles.back().y) -
                track.angles.front().y) > 1e-3f) {
    // sample() blends the last angles into the first as they stand, so a leftover full turn would
    // spin the camera during the closing segment. The tolerance only absorbs rounding.
    throw std::runtime_error("Camera path does not turn back to its start heading");
  }

  const int count = static_cast<int>(std::lround(kLoopSeconds / kKeyframeSeconds));
  CameraFlight flight;
  flight.fovY = glm::radians(50.0f);
  flight.aspect = 16.0f / 9.0f;
  flight.nearPlane = 0.2f;
  flight.farPlane = 4000.0f;
  std::vector<glm::vec3>& positions = flight.positions;
  std::vector<glm::vec3>& angles = flight.angles;
  for (int k = 0; k < count; ++k) {
    Pose pose = sample(track, static_cast<float>(k) * kKeyframeSeconds);
    positions.push_back(pose.position);
    angles.push_back(pose.angles);
  }
  // Copying the first pose, not sampling again at the loop's end, makes both ends exactly equal.
  positions.push_back(positions.front());
  angles.push_back(angles.front());

  // Lift keyframes until every straight piece between them clears the sand.
  for (int pass = 0; pass < 20; ++pass) {
    bool lifted = false;
    for (std::size_t k = 0; k + 1 < positions.size(); ++k) {
      float deficit = 0.0f;
      for (int s = 0; s <= 24; ++s) {
        glm::vec3 p = glm::mix(positions[k], positions[k + 1], static_cast<float>(s) / 24.0f);
        deficit = std::max(deficit, terrain.height(p.x, p.z) + kClearance - p.y);
      }
      if (deficit > 0.0f) {
        // Raising both ends by the same amount lifts the whole straight piece by it. Keyframes
        // never go down, so a lift cannot spoil a neighbouring piece that is already clear.
        positions[k].y += deficit + 0.1f;
        positions[k + 1].y += deficit + 0.1f;
        // The first and last keyframes are one pose.
        if (k == 0) {
          positions.back().y = positions.front().y;
        }
        if (k + 2 == positions.size()) {
          positions.front().y = positions.back().y;
        }
        lifted = true;
      }
    }
    if (!lifted) {
      break;
    }
  }

  return flight;
}

CameraPathSummary writeCameraPath(const std::string& path, const SandTerrain& terrain,
                                  const std::vector<Bounds>& obstacles) {
  const CameraFlight flight = planCameraFlight(terrain);
  const std::vector<glm::vec3>& positions = flight.positions;
  const std::vector<glm::vec3>& angles = flight.angles;
  CameraPathSummary summary;
  summary.seconds = kLoopSeconds;
  summary.keyframes = static_cast<int>(positions.size());
  summary.minClearance = 1e9f;
  for (std::size_t k = 0; k + 1 < positions.size(); ++k) {
    // Denser than the 25 points used for lifting, so the minimum found may fall a little below
    // kClearance; the limit further down is 2 for that reason.
    for (int s = 0; s <= 60; ++s) {
      glm::vec3 p = glm::mix(positions[k], positions[k + 1], static_cast<float>(s) / 60.0f);
      summary.minClearance = std::min(summary.minClearance, p.y - terrain.height(p.x, p.z));
      if (insideObstacle(p, obstacles)) {
        throw std::runtime_error(
            "Camera path passes through an object of the ruins near keyframe " + std::to_string(k) +
            " at " + std::to_string(p.x - kRuinsCenter.x) + " " + std::to_string(p.y) + " " +
            std::to_string(p.z - kRuinsCenter.z));
      }
    }
    glm::vec3 step = glm::abs(angles[k + 1] - angles[k]);
    float stepMax = std::max(step.x, std::max(step.y, step.z));
    summary.maxAngleStep = std::max(summary.maxAngleStep, stepMax);
    summary.maxAngularSpeed = std::max(summary.maxAngularSpeed, stepMax / kKeyframeSeconds);
  }
  if (summary.minClearance < 2.0f) {
    throw std::runtime_error("Camera path runs too close to the sand");
  }
  // About 69 degrees between two neighbouring keyframes.
  if (summary.maxAngleStep > 1.2f) {
    throw std::runtime_error("Camera path turns too fast");
  }

  nlohmann::json keyframes = nlohmann::json::array();
  for (std::size_t k = 0; k < positions.size(); ++k) {
    const glm::vec3& p = positions[k];
    const glm::vec3& a = angles[k];
    // The JSON library turns a braced list of pairs that each start with a string into an object,
    // and the three-number lists into arrays. Keyframe 2 gets frame 60.
    keyframes.push_back(
        {{"frame", static_cast<int>(
                       std::lround(static_cast<float>(k) * kKeyframeSeconds * kFramesPerSecond))},
         {"location", {num(p.x, 1e3), num(p.y, 1e3), num(p.z, 1e3)}},
         {"rotation_euler", {num(a.x, 1e5), num(a.y, 1e5), num(a.z, 1e5)}}});
  }
  nlohmann::json camera = {{"camera_params",
                            {{"fovy", num(flight.fovY, 1e6)},
                             {"aspect", num(flight.aspect, 1e6)},
                             {"near", num(flight.nearPlane, 1e6)},
                             {"far", num(flight.farPlane, 1e6)}}},
                           {"keyframes", keyframes}};
  // Binary mode keeps the line ends the same on every platform.
  std::ofstream file(path, std::ios::binary);
  if (!file) {
    throw std::runtime_error("Failed to open for writing: " + path);
  }
  file << camera.dump(2) << '\n';
  return summary;
}
