#include "scene/CameraAnimation.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "scene/JsonNesting.h"

using nlohmann::json;

namespace {

// A JSON number as a float. Non-numbers fail with the library's type error; a value outside the
// float range would make the conversion undefined, so it is refused.
float finiteFloat(const json& value, const std::string& where, const char* key) {
  const double number = value.get<double>();
  if (!(std::fabs(number) <= static_cast<double>(FLT_MAX))) {
    throw std::runtime_error(where + " has a \"" + key + "\" value out of range");
  }
  return static_cast<float>(number);
}

// Copies, so that an array shorter than three reads its missing entries as null and fails with
// the library's type error instead of reading past the end.
glm::vec3 readVec3(json values, const std::string& where, const char* key) {
  return {finiteFloat(values[0], where, key), finiteFloat(values[1], where, key),
          finiteFloat(values[2], where, key)};
}

// A fractional frame number is truncated toward zero; one outside 32 bits is refused rather
// than converted with undefined results.
int32_t frameNumber(const json& value, const std::string& where) {
  const double number = std::trunc(value.get<double>());
  if (!(number >= static_cast<double>(INT32_MIN) && number <= static_cast<double>(INT32_MAX))) {
    throw std::runtime_error(where + " has a \"frame\" out of range");
  }
  return static_cast<int32_t>(number);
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
    root = parseWithNestingLimit(file, "");
  } catch (const std::exception& e) {
    std::cerr << "Error: failed to parse JSON from " << path << " \xEF\xBF\xBD " << e.what()
              << std::endl;
    return false;
  }

  json params = requireKey(root, "camera_params", path);
  const std::string paramsWhere = path + ": \"camera_params\"";
  fovY = finiteFloat(params["fovy"], paramsWhere, "fovy");
  aspect = finiteFloat(params["aspect"], paramsWhere, "aspect");
  nearPlane = finiteFloat(params["near"], paramsWhere, "near");
  farPlane = finiteFloat(params["far"], paramsWhere, "far");

  const std::vector<json> entries = requireKey(root, "keyframes", path).get<std::vector<json>>();
  keyframes.clear();
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string where = path + ": keyframe " + std::to_string(i);
    CameraKeyframe keyframe;
    keyframe.frame = frameNumber(requireKey(entries[i], "frame", where), where);
    keyframe.location = readVec3(requireKey(entries[i], "location", where), where, "location");
    keyframe.rotationEuler =
        readVec3(requireKey(entries[i], "rotation_euler", where), where, "rotation_euler");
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
