#include "scene/CameraAnimation.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// Copies, so that an array shorter than three reads its missing entries as null and fails with
// the library's type error instead of reading past the end.
glm::vec3 readVec3(json values) {
  return {values[0].get<float>(), values[1].get<float>(), values[2].get<float>()};
}

const json& requireKey(const json& object, const char* key, const std::string& where) {
  if (!object.is_object() || !object.contains(key)) {
    throw std::runtime_error(where + " has no \"" + key + "\"");
  }
  return object.at(key);
}

} // namespace

bool CameraAnimation::load(const std::string& path) {
  std::ifstream file(path);
  if (!file.is_open()) {
    std::cerr << "Error: cannot open camera animation file: " << path << std::endl;
    return false;
  }

  json root;
  try {
    file >> root;
  } catch (const std::exception& e) {
    std::cerr << "Error: failed to parse JSON from " << path << " \xEF\xBF\xBD " << e.what()
              << std::endl;
    return false;
  }

  json params = requireKey(root, "camera_params", path);
  fovY = params["fovy"].get<float>();
  aspect = params["aspect"].get<float>();
  nearPlane = params["near"].get<float>();
  farPlane = params["far"].get<float>();

  const std::vector<json> entries = requireKey(root, "keyframes", path).get<std::vector<json>>();
  keyframes.clear();
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string where = path + ": keyframe " + std::to_string(i);
    CameraKeyframe keyframe;
    // A fractional frame number is truncated toward zero.
    keyframe.frame = requireKey(entries[i], "frame", where).get<int32_t>();
    keyframe.location = readVec3(requireKey(entries[i], "location", where));
    keyframe.rotationEuler = readVec3(requireKey(entries[i], "rotation_euler", where));
    keyframes.push_back(keyframe);
  }
  return true;
}

void CameraAnimation::update(float dt) {
  const size_t n = keyframes.size();
  if (n < 2) {
    return;
  }
  const CameraKeyframe& first = keyframes.front();
  const CameraKeyframe& last = keyframes.back();

  time += dt;
  const float duration =
      static_cast<float>(int64_t{last.frame} - int64_t{first.frame}) / framesPerSecond;
  if (duration <= 0.0f) {
    // All keyframes on one frame number (or out of order): hold the first pose.
    time = 0.0f;
  } else if (time > duration) {
    time = std::fmod(time, duration);
  }

  const float frame = framesPerSecond * time + static_cast<float>(first.frame);
  const CameraKeyframe* a = &first;
  const CameraKeyframe* b = &last;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (static_cast<float>(keyframes[i].frame) <= frame &&
        frame <= static_cast<float>(keyframes[i + 1].frame)) {
      a = &keyframes[i];
      b = &keyframes[i + 1];
      break;
    }
  }

  // Two neighbours on one frame number: hold the earlier pose rather than divide by zero.
  const int64_t span = int64_t{b->frame} - int64_t{a->frame};
  const float s =
      span == 0 ? 0.0f : (frame - static_cast<float>(a->frame)) / static_cast<float>(span);
  currentPosition = (1.0f - s) * a->location + s * b->location;
  currentRotation = (1.0f - s) * a->rotationEuler + s * b->rotationEuler;
}
