/*
 * Turns the JSON descriptions of a scene's models and particle emitters into plain structs, and
 * picks the directory each description is read from. Both parsers load the whole array under a
 * nesting limit, then check and convert one element at a time; the first bad one throws, so no
 * partial list is returned. Scene entries go through a checking class whose messages name the
 * file, entry and field, while particle entries use free helpers. File names and model paths are
 * appended to the directory as it stands, so it needs the trailing slash that sceneFilesIn
 * provides.
 */
#include "scene/SceneDescription.h"

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "scene/JsonNesting.h"

#include <glm/gtc/matrix_transform.hpp>

using nlohmann::json;

namespace {

[[noreturn]] void failEntry(const char* file, size_t entry, const std::string& what) {
  throw std::runtime_error(std::string(file) + ": entry " + std::to_string(entry) + " " + what);
}

// An element that is not an object is reported like one without the key. As the key is known to be
// there by the return, the non-const operator[] cannot insert a null member.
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
  // Written as a negated <= so that NaN, which fails every comparison, is refused as well. FLT_MAX
  // itself passes; 1e39 does not.
  if (!(std::fabs(value) <= static_cast<double>(FLT_MAX))) {
    failEntry(file, entry, std::string("has a \"") + key + "\" value out of range");
  }
  return static_cast<float>(value);
}

// The fields of one scene entry, each read with a message that names the file, the entry and the
// field when it has the wrong shape.
class EntryFields {
public:
  // Keeps references to the element and the file name, so both must outlive this object. Refusing
  // non-objects here lets the other methods look up keys without testing the element again.
  EntryFields(const json& element, const std::string& file, size_t index)
      : element(element), file(file), index(index) {
    if (!element.is_object()) {
      fail(std::string("is ") + typeName(element) + ", not an object");
    }
  }

  bool has(const char* key) const { return element.contains(key); }

  // The key must be present, since at() throws the library's own exception otherwise; the parser
  // asks has() first. An empty string is accepted.
  std::string string(const char* key) const {
    const json& value = element.at(key);
    if (!value.is_string()) {
      failField(key, std::string("must be a string, not ") + typeName(value));
    }
    return value.get<std::string>();
  }

  // Entries 0 and 2 of "textures" (entry 1 is not used).
  std::pair<std::string, std::string> textures() const {
    if (!has("textures")) {
      fail("has no \"textures\" (an OBJ model needs three: colour, unused, normal map)");
    }
    const json& value = element.at("textures");
    if (!value.is_array() || value.size() < 3) {
      failField("textures", "must be an array of three paths (colour, unused, normal map)");
    }
    // Entry 1 may hold anything: ["a.png", null, "n.png"] gives the pair "a.png", "n.png". The
    // size test above keeps both indices in range.
    for (size_t k : {size_t{0}, size_t{2}}) {
      if (!value[k].is_string()) {
        failField("textures",
                  "entry " + std::to_string(k) + " must be a string, not " + typeName(value[k]));
      }
    }
    return {value[0].get<std::string>(), value[2].get<std::string>()};
  }

  // Three finite numbers, or with oneOrThree also one number for all three.
  glm::vec3 vector(const char* key, bool oneOrThree) const {
    const json& value = element.at(key);
    // A "scale" of 2 becomes (2, 2, 2) here; without oneOrThree the same number falls through to
    // the array test and fails.
    if (oneOrThree && value.is_number()) {
      return glm::vec3(number(key, value));
    }
    if (!value.is_array() || value.size() != 3) {
      failField(key, oneOrThree ? "must be a number or an array of three numbers"
                                : "must be an array of three numbers");
    }
    return {number(key, value[0]), number(key, value[1]), number(key, value[2])};
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error(file + ": entry " + std::to_string(index) + " " + what);
  }
  [[noreturn]] void failField(const char* key, const std::string& what) const {
    fail(std::string("field \"") + key + "\" " + what);
  }

private:
  static std::string typeName(const json& value) {
    // Copied into a std::string so that the comparisons below compare text, not pointers. The
    // results read "null", "an array" or "a string".
    const std::string name = value.type_name();
    if (name == "null") {
      return name;
    }
    return (name == "array" || name == "object" ? "an " : "a ") + name;
  }

  float number(const char* key, const json& value) const {
    if (!value.is_number()) {
      failField(key, std::string("must hold numbers, not ") + typeName(value));
    }
    const double number = value.get<double>();
    // Tested while still a double, because converting a value beyond the float range is undefined.
    // NaN fails the comparison and is refused too.
    if (!(std::fabs(number) <= static_cast<double>(FLT_MAX))) {
      failField(key, "holds a value out of range");
    }
    return static_cast<float>(number);
  }

  const json& element;
  const std::string& file;
  size_t index;
};

// An absent field keeps Placement's default. A field that is present but null counts as present
// and is refused by vector().
Placement placementOf(const EntryFields& fields) {
  Placement placement;
  if (fields.has("position")) {
    placement.position = fields.vector("position", false);
  }
  if (fields.has("rotation")) {
    placement.rotationDegrees = fields.vector("rotation", false);
  }
  if (fields.has("scale")) {
    // The sign test below sees the converted floats, so a positive number too small for a float,
    // such as 1e-60, has become 0 and is refused.
    placement.scale = fields.vector("scale", true);
    // A mirroring scale would turn the model's faces inside out for back-face culling.
    if (!(placement.scale.x > 0.0f && placement.scale.y > 0.0f && placement.scale.z > 0.0f)) {
      fields.failField("scale", "must be greater than 0");
    }
  }
  return placement;
}

} // namespace

// The rightmost factor acts first on a column vector. With 90 degrees about both x and z, the y
// axis turns to z and then stays there; the reverse order would take it to -x.
glm::mat4 Placement::rotation() const {
  const glm::mat4 identity(1.0f);
  return glm::rotate(identity, glm::radians(rotationDegrees.z), {0.0f, 0.0f, 1.0f}) *
         glm::rotate(identity, glm::radians(rotationDegrees.y), {0.0f, 1.0f, 0.0f}) *
         glm::rotate(identity, glm::radians(rotationDegrees.x), {1.0f, 0.0f, 0.0f});
}

// Scale acts first and translation last, so the position is neither scaled nor turned. With scale
// 2, no rotation and position (5, 0, 0), the point (1, 0, 0) lands at (7, 0, 0).
glm::mat4 Placement::matrix() const {
  return glm::translate(glm::mat4(1.0f), position) * rotation() *
         glm::scale(glm::mat4(1.0f), scale);
}

std::vector<SceneEntry> parseSceneDescription(std::istream& in, const std::string& directory) {
  const std::string file = directory + "scene.json";
  std::vector<json> elements = rootArray(in, file.c_str());
  std::vector<SceneEntry> entries;
  entries.reserve(elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    const EntryFields fields(elements[i], file, i);
    SceneEntry entry;
    const bool obj = fields.has("obj_file");
    const bool gltf = fields.has("gltf_file");
    // The flags are equal when the entry names both kinds of model or neither; exactly one is
    // required.
    if (obj == gltf) {
      fields.fail(obj ? "names both an \"obj_file\" and a \"gltf_file\""
                      : "has no \"obj_file\" or \"gltf_file\"");
    }
    if (obj) {
      entry.objFile = directory + fields.string("obj_file");
      const auto [albedo, normal] = fields.textures();
      entry.albedoPath = directory + albedo;
      entry.normalPath = directory + normal;
    } else {
      entry.gltfFile = directory + fields.string("gltf_file");
      // Refused instead of ignored, so an entry cannot list textures that would have no effect.
      if (fields.has("textures")) {
        fields.failField("textures",
                         "is for OBJ models: a glTF model's textures come from its file");
      }
    }
    entry.placement = placementOf(fields);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Each pass adds one transform and one colour, which keeps the two lists parallel. A throw between
// the two additions discards the local struct with both lists.
ParticleDescription parseParticleDescription(std::istream& in) {
  std::vector<json> elements = rootArray(in, "particles.json");
  ParticleDescription particles;
  particles.transforms.reserve(elements.size());
  particles.colours.reserve(elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    json& element = elements[i];

    const auto numbers =
        requireKey(element, "transform", "particles.json", i).get<std::vector<double>>();
    // Only the first 16 values are read; further ones are ignored.
    if (numbers.size() < 16) {
      failEntry("particles.json", i, "has a \"transform\" with fewer than 16 values");
    }
    float values[16];
    for (size_t k = 0; k < 16; ++k) {
      values[k] = finiteFloat(numbers[k], "particles.json", i, "transform");
    }
    glm::mat4 transform(1.0f);
    // The values are stored column by column, as glm indexes them: column 1, row 2 is values[6].
    // Column 3 is set after the loop, where a translation of (1, 2, 3) becomes (1, 3, -2).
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
    // Indexing past the end of a shorter array yields null, and get<double> throws on null, so two
    // components end in the library's type error. A fourth component is never read.
    for (size_t k = 0; k < 3; ++k) {
      colour[static_cast<glm::length_t>(k)] =
          finiteFloat(baseColor[k].get<double>(), "particles.json", i, "baseColor");
    }
    particles.colours.push_back(colour);
  }
  return particles;
}

SceneFiles sceneFilesIn(const std::string& root) {
  SceneFiles files;
  if (root.empty()) {
    return files;
  }
  // "scenes/a" and "scenes/a/" give the same base.
  const std::string base = root.back() == '/' ? root : root + "/";
  // own must begin with base, because the message cuts that prefix off: for base "a/" and own
  // "a/export/" it says that a/ has no export/scene.json.
  auto choose = [&](const std::string& own, const std::string& file, const std::string& fallback) {
    // With an error code the test does not throw on a file system error; such a path counts as
    // lacking the file.
    std::error_code error;
    if (std::filesystem::is_regular_file(own + file, error)) {
      return own;
    }
    files.fallbacks.push_back("Scene: " + base + " has no " + own.substr(base.size()) + file +
                              "; the default scene's is used");
    return fallback;
  };
  // Each file is chosen by itself, so a scene can bring its own scene.json and still use the
  // default particles and camera.
  files.sceneDirectory = choose(base + "export/", "scene.json", kSceneDirectory);
  files.particleDirectory = choose(base + "export/", "particles.json", kSceneDirectory);
  files.cameraFile = choose(base, "camera.json", kDefaultSceneRoot) + "camera.json";
  return files;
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
