#include "scene/SceneDescription.h"

#include <cfloat>
#include <cmath>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "scene/JsonNesting.h"

using nlohmann::json;

namespace {

[[noreturn]] void failEntry(const char* file, size_t entry, const std::string& what) {
  throw std::runtime_error(std::string(file) + ": entry " + std::to_string(entry) + " " + what);
}

json& requireKey(json& element, const char* key, const char* file, size_t entry) {
  if (!element.is_object() || !element.contains(key)) {
    failEntry(file, entry, std::string("has no \"") + key + "\"");
  }
  return element[key];
}

// Reads like stream extraction (parse errors are the library's, trailing text is left unread)
// but with the nesting limit.
json parseLimited(std::istream& in, const char* file) {
  return parseWithNestingLimit(in, std::string(file) + ": ");
}

// The root must be an array; the library's type error says so otherwise. Elements are copies,
// so indexing a missing texture entry reads null (and fails as a type error) instead of
// touching memory that is not there.
std::vector<json> rootArray(std::istream& in, const char* file) {
  return parseLimited(in, file).get<std::vector<json>>();
}

// A JSON number as a float. Non-numbers fail with the library's type error; a value outside the
// float range would make the conversion undefined, so it is refused.
float finiteFloat(double value, const char* file, size_t entry, const char* key) {
  if (!(std::fabs(value) <= static_cast<double>(FLT_MAX))) {
    failEntry(file, entry, std::string("has a \"") + key + "\" value out of range");
  }
  return static_cast<float>(value);
}

} // namespace

std::vector<SceneEntry> parseSceneDescription(std::istream& in, const std::string& directory) {
  std::vector<json> elements = rootArray(in, "scene.json");
  std::vector<SceneEntry> entries;
  entries.reserve(elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    json& element = elements[i];
    SceneEntry entry;
    // Texture entry 1 is not used.
    entry.albedoPath = directory + element["textures"][0].get<std::string>();
    entry.normalPath = directory + element["textures"][2].get<std::string>();
    entry.objFile = directory + requireKey(element, "obj_file", "scene.json", i).get<std::string>();
    entries.push_back(std::move(entry));
  }
  return entries;
}

ParticleDescription parseParticleDescription(std::istream& in) {
  std::vector<json> elements = rootArray(in, "particles.json");
  ParticleDescription particles;
  particles.transforms.reserve(elements.size());
  particles.colours.reserve(elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    json& element = elements[i];

    const auto numbers =
        requireKey(element, "transform", "particles.json", i).get<std::vector<double>>();
    if (numbers.size() < 16) {
      failEntry("particles.json", i, "has a \"transform\" with fewer than 16 values");
    }
    float values[16];
    for (size_t k = 0; k < 16; ++k) {
      values[k] = finiteFloat(numbers[k], "particles.json", i, "transform");
    }
    glm::mat4 transform(1.0f);
    for (int column = 0; column < 3; ++column) {
      for (int row = 0; row < 4; ++row) {
        transform[column][row] = values[4 * column + row];
      }
    }
    // The exporter's z-up translation (x, y, z) becomes (x, z, -y); the 3x3 part is kept.
    transform[3] = glm::vec4(values[12], values[14], -values[13], values[15]);
    particles.transforms.push_back(transform);

    json& baseColor = requireKey(element, "baseColor", "particles.json", i);
    glm::vec4 colour(0.0f);
    for (size_t k = 0; k < 3; ++k) {
      colour[static_cast<glm::length_t>(k)] =
          finiteFloat(baseColor[k].get<double>(), "particles.json", i, "baseColor");
    }
    particles.colours.push_back(colour);
  }
  return particles;
}

std::vector<SceneEntry> readSceneFile(const std::string& directory) {
  std::ifstream file(directory + "scene.json");
  if (!file.is_open()) {
    std::cerr << "Failed to open scene.json" << std::endl;
  }
  return parseSceneDescription(file, directory);
}

ParticleDescription readParticleFile(const std::string& directory) {
  std::ifstream file(directory + "particles.json");
  if (!file.is_open()) {
    std::cerr << "Failed to open particles.json" << std::endl;
  }
  return parseParticleDescription(file);
}
