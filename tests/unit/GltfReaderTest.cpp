/*
 * Tests readGltfFile by building small glTF models in memory, writing them under a temporary scene
 * directory, and comparing the ModelFile read back, or the text of the exception, with expected
 * values. A Gltf object collects JSON and one binary buffer: helpers such as quad() append
 * accessors and return a primitive, place() and scene() hook it into the node tree, and gltf(),
 * gltfWithFile() or glb() turn the result into bytes as the last step. The fixture owns the
 * directory, which its tests share, so files written by one test stay there for the next. Most
 * checks sit in tables of cases, and one test reads stored models from the test data directory
 * instead.
 */
#include "scene/GltfReader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>

using nlohmann::json;

namespace {

namespace fs = std::filesystem;

const std::string kDataDir = SOLVENNE_TESTDATA_DIR;
// About 0.7071, the sine and the cosine of 45 degrees. The quaternion (0, 0, h, h) is therefore a
// 90 degree turn about z, and the vector (0, h, h) has length 1.
const float kHalfSqrt2 = std::sqrt(0.5f);

// The componentType codes of glTF. Gltf::values() does not compare the code with its element type,
// so a caller has to pass the pair that belongs together, such as kU16 with uint16_t.
constexpr int kU8 = 5121;
constexpr int kU16 = 5123;
constexpr int kU32 = 5125;
constexpr int kFloat = 5126;

// Binary mode keeps the bytes unchanged on platforms that translate line ends. A path that cannot
// be opened gives an empty string, not an error.
std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies the elements as they lie in memory, so T must be a plain number type. glTF buffers are
// little-endian, hence the result is right on a little-endian host.
template <typename T> std::string bytesOf(const std::vector<T>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// Packs three bytes into a 24-bit group and cuts it into four 6-bit digits from the top. The
// single byte 0x4D gives the group 0x4D0000, whose first digits are 19 (T) and 16 (Q), and the
// text "TQ==".
std::string base64(const std::string& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The step through uint8_t matters where char is signed: a byte of 0xFF would otherwise widen
    // to 0xFFFFFFFF and spoil the other digits of the group.
    uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
    group |= i + 1 < bytes.size() ? uint32_t(uint8_t(bytes[i + 1])) << 8 : 0;
    group |= i + 2 < bytes.size() ? uint32_t(uint8_t(bytes[i + 2])) : 0;
    for (size_t k = 0; k < 4; ++k) {
      // With n bytes left in the last group, n + 1 digits carry data and the rest is padding: one
      // byte gives two digits and "==", two bytes give three digits and "=".
      text += i + k <= bytes.size() ? digits[(group >> (18 - 6 * k)) & 63] : '=';
    }
  }
  return text;
}

// A PNG of 2x2 texels: red, green on the top row; blue, white below.
std::string twoByTwoPng() {
  // Four bytes per texel, the last an opaque alpha. MaterialsAndTheImagesTheyUse compares the
  // decoded images with the same sixteen values, so the two lists have to change together.
  const unsigned char texels[] = {255, 0, 0,   255, 0,   255, 0,   255,
                                  0,   0, 255, 255, 255, 255, 255, 255};
  std::string png;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        // The callback gets &png back as its context. It appends, so the result is complete
        // whether the encoder delivers its output in one piece or several.
        static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                   static_cast<size_t>(size));
      },
      &png, 2, 2, 4, texels, 8);
  return png;
}

// A glTF model put together in the test: one binary buffer of views, and the JSON around it.
class Gltf {
public:
  // Holds no "buffers" entry: the serialising methods add it to a copy, once the final size of bin
  // is known. Tests may edit this JSON directly for what the helpers do not cover.
  json doc = {{"asset", {{"version", "2.0"}}}};
  // Buffer views hold byte offsets into this string, so it may grow at the end, but bytes already
  // stored must not move.
  std::string bin;

  // Appends to the named top-level array and returns the index of the new entry, which is how glTF
  // objects refer to each other. The first use of a name creates the array, because push_back
  // turns a null value into one.
  int add(const std::string& list, const json& value) {
    doc[list].push_back(value);
    return static_cast<int>(doc[list].size()) - 1;
  }
  int view(const std::string& bytes, int stride = 0) {
    // Pads to a multiple of four before taking the offset, since glTF wants data aligned to its
    // component size and the largest component here is four bytes. With 5 bytes stored, the next
    // view starts at byte 8.
    bin.resize((bin.size() + 3) / 4 * 4, '\0');
    json entry = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}};
    // Without a byteStride the elements count as tightly packed, so the key is written only for an
    // interleaved view.
    if (stride != 0) {
      entry["byteStride"] = stride;
    }
    bin += bytes;
    return add("bufferViews", entry);
  }
  // Stores the numbers in a new view and describes them with a new accessor, whose index it
  // returns. The entries of more are merged in last, so they can add a key such as "normalized" or
  // replace one set here.
  template <typename T>
  int values(const std::vector<T>& values, int componentType, const std::string& type,
             const json& more = json::object()) {
    // Reads the digit in "VEC2" to "VEC4"; matrix types are not handled. Twelve floats as "VEC3"
    // give a count of 4.
    const size_t components = type == "SCALAR" ? 1 : static_cast<size_t>(type[3] - '0');
    json entry = {{"bufferView", view(bytesOf(values))},
                  {"componentType", componentType},
                  {"type", type},
                  {"count", values.size() / components}};
    entry.update(more);
    return add("accessors", entry);
  }
  // A node placing a mesh of the primitives; returns the node.
  int place(const std::vector<json>& primitives, const json& node = json::object()) {
    // Starts from the caller's node, so its transform and children survive, and then sets "mesh".
    // Each call adds a mesh of its own; two nodes sharing one mesh have to be put together by hand
    // with add().
    json entry = node;
    entry["mesh"] = add("meshes", {{"primitives", primitives}});
    return add("nodes", entry);
  }
  // The node as the only one of scene 0.
  void scene(const std::vector<int>& roots) { doc["scenes"] = json::array({{{"nodes", roots}}}); }

  // The model with its buffer as a data URI.
  std::string gltf() const {
    // Works on a copy, which keeps the method const and lets one model be written in several forms
    // or extended afterwards.
    json text = doc;
    text["buffers"] =
        json::array({{{"byteLength", bin.size()},
                      {"uri", "data:application/octet-stream;base64," + base64(bin)}}});
    return text.dump();
  }
  // The model with its buffer in a file of its own, named by uri.
  std::string gltfWithFile(const std::string& uri) const {
    // Writes no file. The caller stores bin where uri leads, or leaves it out to test a failure.
    json text = doc;
    text["buffers"] = json::array({{{"byteLength", bin.size()}, {"uri", uri}}});
    return text.dump();
  }
  std::string glb() const {
    json text = doc;
    // A buffer without a uri stands for the binary chunk of the .glb. Its byteLength is the length
    // before padding, so the chunk may be up to three bytes longer.
    text["buffers"] = json::array({{{"byteLength", bin.size()}}});
    std::string jsonChunk = text.dump();
    // Chunks must end on a multiple of four bytes. The JSON is filled up with spaces, which a JSON
    // parser ignores, and the binary chunk with zeros.
    jsonChunk.resize((jsonChunk.size() + 3) / 4 * 4, ' ');
    std::string binChunk = bin;
    binChunk.resize((binChunk.size() + 3) / 4 * 4, '\0');
    // Gives the four bytes of the number in host order, which is the little-endian order .glb asks
    // for when the host is little-endian too.
    auto word = [](uint32_t value) { return std::string(reinterpret_cast<char*>(&value), 4); };
    // The 28 is the 12-byte file header (magic, version, total length) plus 8 bytes of length and
    // type for each of the two chunks. The zero that ends the "BIN" type is appended by hand,
    // because a zero inside a literal would end the string there.
    return "glTF" + word(2) + word(uint32_t(28 + jsonChunk.size() + binChunk.size())) +
           word(uint32_t(jsonChunk.size())) + "JSON" + jsonChunk + word(uint32_t(binChunk.size())) +
           "BIN" + std::string(1, '\0') + binChunk;
  }
};

// The unit square in z = 0 facing +z: four corners, two triangles.
const std::vector<float> kQuadPositions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
const std::vector<float> kQuadNormals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
// Equal to x and y of the same corner's position, which makes a mixed-up corner easy to spot.
const std::vector<float> kQuadTexCoords = {0, 0, 1, 0, 0, 1, 1, 1};
// Both triangles run counter-clockwise seen from +z, in agreement with the stored normals. Corners
// 1 and 2 lie on the shared edge and occur twice.
const std::vector<uint32_t> kQuadIndices = {0, 1, 2, 2, 1, 3};

// The square's four corners without indices, for indices of the caller's.
json quadCorners(Gltf& model) {
  // Braced lists are evaluated from left to right, so in an empty model POSITION becomes accessor
  // 0, NORMAL 1 and TEXCOORD_0 2, each with the buffer view of the same number.
  // BadModelsFailWithOneLineNamingTheFile edits them by these numbers.
  return {{"attributes",
           {{"POSITION", model.values(kQuadPositions, kFloat, "VEC3")},
            {"NORMAL", model.values(kQuadNormals, kFloat, "VEC3")},
            {"TEXCOORD_0", model.values(kQuadTexCoords, kFloat, "VEC2")}}}};
}

json quad(Gltf& model) {
  json primitive = quadCorners(model);
  // Added after the corners, which makes the indices accessor 3 in a model that was empty before.
  primitive["indices"] = model.values(kQuadIndices, kU32, "SCALAR");
  return primitive;
}

// The square as a list of six corners, without indices.
json quadTriangleList(Gltf& model) {
  std::vector<float> positions;
  std::vector<float> normals;
  std::vector<float> texCoords;
  // Writes the corners out in index order, 0 1 2 2 1 3, so that vertex k of the list is corner
  // kQuadIndices[k] of the square. The layout test relies on this to check both forms with one
  // loop.
  for (uint32_t corner : kQuadIndices) {
    positions.insert(positions.end(), &kQuadPositions[3 * corner], &kQuadPositions[3 * corner + 3]);
    normals.insert(normals.end(), &kQuadNormals[3 * corner], &kQuadNormals[3 * corner + 3]);
    texCoords.insert(texCoords.end(), &kQuadTexCoords[2 * corner], &kQuadTexCoords[2 * corner + 2]);
  }
  return {{"attributes",
           {{"POSITION", model.values(positions, kFloat, "VEC3")},
            {"NORMAL", model.values(normals, kFloat, "VEC3")},
            {"TEXCOORD_0", model.values(texCoords, kFloat, "VEC2")}}}};
}

// A scene directory of this process, with the models in scene/models/ and a file just outside.
class GltfReaderTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes that run at the same time apart. A directory left behind
    // by an earlier process with the same id is removed before the new one is made.
    root = ::testing::TempDir() + "solvenne_gltf_" + std::to_string(::getpid());
    fs::remove_all(root);
    fs::create_directories(root + "/scene/models");
    // The file exists and its 256 bytes exceed the 152 of the square's buffer. A model that names
    // it can thus be refused for where the file lies, and not for a missing or short file.
    std::ofstream(root + "/outside.bin", std::ios::binary) << std::string(256, '\0');
  }
  static void TearDownTestSuite() { fs::remove_all(root); }

  // Passed to readGltfFile as the scene directory. Models sit one level below it in models/, so a
  // URI starting with "../" can still stay inside, while "../../" leaves.
  static std::string scene() { return root + "/scene"; }
  // Replaces a file of the same name, and its directory must exist already. The stream is a
  // temporary that closes at the end of its statement, so the bytes are on file before the path is
  // returned.
  static std::string write(const std::string& relative, const std::string& bytes) {
    const std::string path = scene() + "/" + relative;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static ModelFile read(const std::string& relative, const std::string& bytes) {
    return readGltfFile(write(relative, bytes), scene());
  }
  // The message of the runtime_error that reading throws, "" when it reads.
  static std::string failure(const std::function<void()>& action) {
    // Other exception types pass through and make GoogleTest fail the test. The empty string for a
    // successful read matches no expected message, so a bad model that is accepted shows up as a
    // failure.
    try {
      action();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }

  // Static because the suite-wide set-up, which runs before any fixture object exists, fills it
  // in.
  static std::string root;
};

std::string GltfReaderTest::root;

void expectMatrixNear(const glm::mat4& actual, const glm::mat4& expected, const std::string& what) {
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      // glm stores matrices by column, so the first subscript is the column and column 3 holds the
      // translation. The tolerance covers the rounding of sines, cosines and square roots.
      EXPECT_NEAR(actual[column][row], expected[column][row], 1e-5f)
          << what << " [" << column << "][" << row << "]";
    }
  }
}

void expectVec3Near(const glm::vec3& actual, const glm::vec3& expected, const std::string& what) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << " component " << i;
  }
}

// Each case builds a parent without a mesh and a child that holds the square. The parent is the
// root of the scene, so the single instance must carry the parent's matrix times the child's.
TEST_F(GltfReaderTest, NodeTransformsArePlacedFromTheRootDown) {
  const float h = kHalfSqrt2;
  // The same turn as the quaternion (0, 0, h, h), which glTF writes in the order x, y, z, w. It
  // takes (1, 0, 0) to (0, 1, 0).
  const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0, 0, 1));
  const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
  // Written column by column, as glTF writes a matrix too, so its 16 floats go into the JSON as
  // they lie. The second column leans x by half of y; translation, rotation and scale cannot
  // express that, so the matrix has to survive whole.
  const glm::mat4 shear = {1, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
  const json trs = {{"translation", {1, 2, 3}}, {"rotation", {0, 0, h, h}}, {"scale", {2, 2, 2}}};
  // The order glTF prescribes: scale first, then rotation, then translation, with the matrix
  // applied first standing on the right.
  const glm::mat4 trsMatrix = moved * turn * glm::scale(glm::mat4(1.0f), glm::vec3(2));
  struct NodeCase {
    const char* name;
    json parent; // the parent's transform; the child holds the mesh
    json child;
    glm::mat4 expected;
  };
  // The two nested orders differ clearly: turn then move puts the mesh's origin at (1, 2, 3),
  // while move then turn carries (1, 2, 3) to (-2, 1, 3).
  const std::vector<NodeCase> cases = {
      {"no transforms", json::object(), json::object(), glm::mat4(1.0f)},
      {"matrix",
       json::object(),
       {{"matrix", std::vector<float>(&shear[0][0], &shear[0][0] + 16)}},
       shear},
      {"translation, rotation and scale", json::object(), trs, trsMatrix},
      {"rotation alone", json::object(), {{"rotation", {0, 0, h, h}}}, turn},
      // The parent's matrix applies after the child's: turned, then moved, not the other way.
      {"nested", {{"translation", {1, 2, 3}}}, {{"rotation", {0, 0, h, h}}}, moved * turn},
      {"nested the other way",
       {{"rotation", {0, 0, h, h}}},
       {{"translation", {1, 2, 3}}},
       turn * moved},
      {"nested matrix under TRS",
       trs,
       {{"matrix", std::vector<float>(&shear[0][0], &shear[0][0] + 16)}},
       trsMatrix * shear},
  };
  for (const NodeCase& c : cases) {
    Gltf model;
    // The child comes first because the parent names it by index.
    const int child = model.place({quad(model)}, c.child);
    json parent = c.parent;
    parent["children"] = {child};
    model.scene({model.add("nodes", parent)});
    const ModelFile file = read("models/transforms.gltf", model.gltf());
    // ASSERT ends the test here, since the next line reads instances[0]. The same pattern guards
    // subscripts in the other tests.
    ASSERT_EQ(file.instances.size(), 1u) << c.name;
    expectMatrixNear(file.instances[0].transform, c.expected, c.name);
  }
}

TEST_F(GltfReaderTest, ScenesChooseTheRootsAndMeshesAreReadOnce) {
  // Nodes 0 and 1 place the same mesh, node 2 another one; scene 0 holds node 2 alone.
  Gltf model;
  // Put together without place(), which would give each of the two nodes a mesh of its own.
  const json shared = {{"primitives", {quad(model)}}};
  const int sharedMesh = model.add("meshes", shared);
  model.add("nodes", {{"mesh", sharedMesh}, {"translation", {1, 0, 0}}});
  // Node 2, added next, becomes a child of this node. Reached through it, node 2 lands at (2, 0,
  // 0) + (0, 0, 5) = (2, 0, 5); as a root of its own it lands at (0, 0, 5).
  model.add("nodes", {{"mesh", sharedMesh}, {"translation", {2, 0, 0}}, {"children", {2}}});
  model.place({quadTriangleList(model)}, {{"translation", {0, 0, 5}}});
  struct SceneCase {
    const char* name;
    json scenes; // null: no "scenes"
    json scene;  // null: no "scene"
    // The expected translations in the order of the instances: a node comes before its children,
    // and roots follow their order in the scene.
    std::vector<glm::vec3> placements;
    size_t primitives;
  };
  // Scene 0 reaches a single mesh, so one primitive is expected. Roots 0 and 1 give three
  // instances but two primitives, because the shared mesh is read once however often it is placed.
  const std::vector<SceneCase> cases = {
      {"scene 0 when none is named",
       json::array({{{"nodes", {2}}}, {{"nodes", {0, 1}}}}),
       nullptr,
       {{0, 0, 5}},
       1},
      {"the named scene",
       json::array({{{"nodes", {2}}}, {{"nodes", {0, 1}}}}),
       1,
       {{1, 0, 0}, {2, 0, 0}, {2, 0, 5}},
       2},
      // Without scenes every node that is no node's child is a root: 0 and 1.
      {"no scenes", nullptr, nullptr, {{1, 0, 0}, {2, 0, 0}, {2, 0, 5}}, 2},
  };
  for (const SceneCase& c : cases) {
    // A fresh copy for each case, so that a "scene" or "scenes" key set by one case does not reach
    // the next.
    Gltf variant = model;
    // A null in the table means the key is absent from the file, which differs from a key that
    // holds null.
    if (!c.scenes.is_null()) {
      variant.doc["scenes"] = c.scenes;
    }
    if (!c.scene.is_null()) {
      variant.doc["scene"] = c.scene;
    }
    const ModelFile file = read("models/scenes.gltf", variant.gltf());
    EXPECT_EQ(file.primitives.size(), c.primitives) << c.name;
    ASSERT_EQ(file.instances.size(), c.placements.size()) << c.name;
    for (size_t i = 0; i < c.placements.size(); ++i) {
      // The fourth column is the translation. Exact comparison works because the sums are of small
      // whole numbers.
      EXPECT_EQ(glm::vec3(file.instances[i].transform[3]), c.placements[i]) << c.name << " " << i;
      EXPECT_LT(file.instances[i].primitive, file.primitives.size()) << c.name;
    }
  }
}

TEST_F(GltfReaderTest, VertexDataIsReadFromEveryLayout) {
  struct LayoutCase {
    const char* name;
    std::function<json(Gltf&)> primitive;
    // The expected indices follow the order of the file, while the texture coordinates below are
    // listed by corner of the square, four in each case, even where the model has six vertices.
    std::vector<uint32_t> indices;
    std::vector<glm::vec2> texCoords;
  };
  const std::vector<glm::vec2> quadTexCoords = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  // Returns a function that captures the type and the values by copy, so it stays valid in the
  // table after this call has ended.
  auto withIndices = [](int type, auto values) {
    return [type, values](Gltf& model) {
      json primitive = quadCorners(model);
      primitive["indices"] = model.values(values, type, "SCALAR");
      return primitive;
    };
  };
  const std::vector<LayoutCase> cases = {
      {"u8 indices", withIndices(kU8, std::vector<uint8_t>{0, 1, 2, 2, 1, 3}), kQuadIndices,
       quadTexCoords},
      {"u16 indices", withIndices(kU16, std::vector<uint16_t>{0, 1, 2, 2, 1, 3}), kQuadIndices,
       quadTexCoords},
      {"u32 indices", withIndices(kU32, std::vector<uint32_t>{0, 1, 2, 2, 1, 3}), kQuadIndices,
       quadTexCoords},
      {"no indices", quadTriangleList, {0, 1, 2, 3, 4, 5}, quadTexCoords},
      {"no texture coordinates",
       [](Gltf& model) {
         json primitive = quad(model);
         // Removes the reference from the primitive. Without the attribute a vertex is expected to
         // get (0, 0).
         primitive["attributes"].erase("TEXCOORD_0");
         return primitive;
       },
       kQuadIndices,
       {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
      {"normalized u8 texture coordinates",
       [](Gltf& model) {
         json primitive = quad(model);
         // Normalized bytes are divided by 255: 51 becomes 0.2 and 102 becomes 0.4. The values
         // differ from the square's usual coordinates, so a reader that mixed up the accessors
         // would fail.
         primitive["attributes"]["TEXCOORD_0"] =
             model.values(std::vector<uint8_t>{0, 255, 51, 0, 0, 102, 255, 255}, kU8, "VEC2",
                          {{"normalized", true}});
         return primitive;
       },
       kQuadIndices,
       {{0, 1}, {0.2f, 0}, {0, 0.4f}, {1, 1}}},
      {"normalized u16 texture coordinates",
       [](Gltf& model) {
         json primitive = quad(model);
         // The same coordinates in 16 bits, divided by 65535: 13107 becomes 0.2 and 26214 becomes
         // 0.4.
         primitive["attributes"]["TEXCOORD_0"] =
             model.values(std::vector<uint16_t>{0, 65535, 13107, 0, 0, 26214, 65535, 65535}, kU16,
                          "VEC2", {{"normalized", true}});
         return primitive;
       },
       kQuadIndices,
       {{0, 1}, {0.2f, 0}, {0, 0.4f}, {1, 1}}},
      // Position, normal and texture coordinates of a vertex side by side, 32 bytes apart,
      // the texture coordinates of the second view starting 4 bytes in.
      {"interleaved with a stride and offsets",
       [](Gltf& model) {
         std::vector<float> interleaved;
         // A vertex takes 12 bytes of position, 12 of normal and 8 of texture coordinates, which
         // makes the stride of 32. Normals therefore start 12 bytes into the view.
         for (size_t v = 0; v < 4; ++v) {
           interleaved.insert(interleaved.end(), kQuadPositions.begin() + 3 * v,
                              kQuadPositions.begin() + 3 * v + 3);
           interleaved.insert(interleaved.end(), kQuadNormals.begin() + 3 * v,
                              kQuadNormals.begin() + 3 * v + 3);
           interleaved.insert(interleaved.end(), kQuadTexCoords.begin() + 2 * v,
                              kQuadTexCoords.begin() + 2 * v + 2);
         }
         const int view = model.view(bytesOf(interleaved), 32);
         // The four zero bytes in front make the accessor's own byteOffset count. Ignoring it
         // would shift each coordinate by one float.
         const int texView = model.view(std::string(4, '\0') + bytesOf(kQuadTexCoords));
         auto accessor = [&](int bufferView, int offset, const char* type) {
           return model.add("accessors", {{"bufferView", bufferView},
                                          {"byteOffset", offset},
                                          {"componentType", kFloat},
                                          {"type", type},
                                          {"count", 4}});
         };
         return json{{"attributes",
                      {{"POSITION", accessor(view, 0, "VEC3")},
                       {"NORMAL", accessor(view, 12, "VEC3")},
                       {"TEXCOORD_0", accessor(texView, 4, "VEC2")}}},
                     {"indices", model.values(kQuadIndices, kU32, "SCALAR")}};
       },
       kQuadIndices, quadTexCoords},
      // A sparse accessor: zeros but for the corners it lists.
      {"sparse texture coordinates",
       [](Gltf& model) {
         json primitive = quad(model);
         // Entries 1 and 3 are replaced by (1, 0) and (1, 1). The accessor has no buffer view of
         // its own, so entries 0 and 2 stay (0, 0).
         const int indices = model.view(bytesOf(std::vector<uint16_t>{1, 3}));
         const int values = model.view(bytesOf(std::vector<float>{1, 0, 1, 1}));
         primitive["attributes"]["TEXCOORD_0"] = model.add(
             "accessors", {{"componentType", kFloat},
                           {"type", "VEC2"},
                           {"count", 4},
                           {"sparse",
                            {{"count", 2},
                             {"indices", {{"bufferView", indices}, {"componentType", kU16}}},
                             {"values", {{"bufferView", values}}}}}});
         return primitive;
       },
       kQuadIndices,
       {{0, 0}, {1, 0}, {0, 0}, {1, 1}}},
  };
  for (const LayoutCase& c : cases) {
    Gltf model;
    model.scene({model.place({c.primitive(model)})});
    const ModelFile file = read("models/layout.gltf", model.gltf());
    ASSERT_EQ(file.primitives.size(), 1u) << c.name;
    const ModelPrimitive& primitive = file.primitives[0];
    ASSERT_EQ(primitive.indices, c.indices) << c.name;
    // Checked before the loop below uses these indices to reach into the vertices.
    for (uint32_t index : primitive.indices) {
      ASSERT_LT(index, primitive.vertices.size()) << c.name;
    }
    // Each corner of the two triangles is the square's corner it stands for.
    for (size_t k = 0; k < kQuadIndices.size(); ++k) {
      // Going through the indices lets one check serve shared and written-out vertices. For k = 3
      // the indexed square gives vertex 2 and the plain list vertex 3, and both must be corner 2.
      const Vertex& vertex = primitive.vertices[primitive.indices[k]];
      const uint32_t corner = kQuadIndices[k];
      const std::string what = std::string(c.name) + " corner " + std::to_string(k);
      EXPECT_EQ(vertex.position, glm::make_vec3(&kQuadPositions[3 * corner])) << what;
      EXPECT_EQ(vertex.normal, glm::vec3(0, 0, 1)) << what;
      // Normalized integers come out of a division, so a small tolerance is needed here, whereas
      // the positions are floats passed through unchanged and compared exactly.
      EXPECT_NEAR(vertex.texCoord.x, c.texCoords[corner].x, 1e-6f) << what;
      EXPECT_NEAR(vertex.texCoord.y, c.texCoords[corner].y, 1e-6f) << what;
    }
  }
}

TEST_F(GltfReaderTest, TangentFramesAreStoredOrBuiltAsForObjModels) {
  const float h = kHalfSqrt2;
  struct FrameCase {
    const char* name;
    glm::vec3 normal;
    std::vector<float> tangent; // the TANGENT attribute, empty for none
    glm::vec3 expectedTangent;
    glm::vec3 expectedBitangent;
  };
  // For the normal (0, 0, 1), removing its share from (0, 1, 1) leaves (0, 1, 0), and
  // cross(normal, tangent) is (-1, 0, 0). For a normal along (0, 1, 1) nothing would be left, so
  // the tangent falls back to (1, 0, 0).
  const std::vector<FrameCase> cases = {
      // Stored: the bitangent is cross(normal, tangent) times the sign in w.
      {"stored, w = 1", {0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {"stored, w = -1", {0, 0, 1}, {1, 0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
      // Built as the OBJ loader builds them: (0, 1, 1) made orthogonal to the normal.
      {"built for +z", {0, 0, 1}, {}, {0, 1, 0}, {-1, 0, 0}},
      {"built for +x", {1, 0, 0}, {}, {0, h, h}, {0, -h, h}},
      {"built for a normal along (0, 1, 1)", {0, h, h}, {}, {1, 0, 0}, {0, h, -h}},
  };
  for (const FrameCase& c : cases) {
    Gltf model;
    json primitive = quad(model);
    std::vector<float> normals;
    std::vector<float> tangents;
    for (int v = 0; v < 4; ++v) {
      // All four vertices get the case's normal while the positions stay in z = 0. The frame is
      // thus seen to follow the stored normal and not the shape of the triangles.
      normals.insert(normals.end(), {c.normal.x, c.normal.y, c.normal.z});
      // A case without a tangent adds nothing, which leaves the list empty and the TANGENT
      // attribute out of the model below.
      tangents.insert(tangents.end(), c.tangent.begin(), c.tangent.end());
    }
    primitive["attributes"]["NORMAL"] = model.values(normals, kFloat, "VEC3");
    if (!tangents.empty()) {
      primitive["attributes"]["TANGENT"] = model.values(tangents, kFloat, "VEC4");
    }
    model.scene({model.place({primitive})});
    const ModelFile file = read("models/frames.gltf", model.gltf());
    ASSERT_EQ(file.primitives.size(), 1u) << c.name;
    for (const Vertex& vertex : file.primitives[0].vertices) {
      expectVec3Near(vertex.tangent, c.expectedTangent, std::string(c.name) + " tangent");
      expectVec3Near(vertex.bitangent, c.expectedBitangent, std::string(c.name) + " bitangent");
    }
  }
}

TEST_F(GltfReaderTest, MissingNormalsGiveEachTriangleItsFlatNormal) {
  // Two triangles sharing an edge, folded: one faces +z, the other +x. Their stored tangents
  // go with the normals glTF leaves out, so they are not used either.
  Gltf model;
  // Edges (0, 1, 0) and (-1, 0, 0) of the first triangle have the cross product (0, 0, 1); edges
  // (0, 1, 0) and (0, 0, 1) of the second have (1, 0, 0).
  const int positions =
      model.values(std::vector<float>{0, 0, 0, 0, 1, 0, -1, 0, 0, 0, 0, 1}, kFloat, "VEC3");
  const int tangents =
      model.values(std::vector<float>(16, 0.5f), kFloat, "VEC4"); // not unit: would show
  const int indices = model.values(std::vector<uint16_t>{0, 1, 2, 0, 1, 3}, kU16, "SCALAR");
  model.scene({model.place(
      {{{"attributes", {{"POSITION", positions}, {"TANGENT", tangents}}}, {"indices", indices}}})});
  const ModelFile file = read("models/flat.gltf", model.gltf());
  ASSERT_EQ(file.primitives.size(), 1u);
  const ModelPrimitive& primitive = file.primitives[0];
  // Vertices 0 and 1 belong to both triangles but need a different normal in each, so the four
  // stored vertices become six and the indices simply count up.
  EXPECT_EQ(primitive.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  ASSERT_EQ(primitive.vertices.size(), 6u);
  const glm::vec3 normals[] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
  const glm::vec3 corners[] = {{0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (size_t v = 0; v < 6; ++v) {
    EXPECT_EQ(primitive.vertices[v].position, corners[v]) << v;
    expectVec3Near(primitive.vertices[v].normal, normals[v], "normal " + std::to_string(v));
    // The direction of the tangent is left open: it has to have length 1 and stand at a right
    // angle to the flat normal. The stored (0.5, 0.5, 0.5) would fail both checks.
    EXPECT_NEAR(glm::length(primitive.vertices[v].tangent), 1.0f, 1e-5f) << v;
    EXPECT_NEAR(glm::dot(primitive.vertices[v].tangent, normals[v]), 0.0f, 1e-5f) << v;
  }
}

TEST_F(GltfReaderTest, MaterialsAndTheImagesTheyUse) {
  // The base colour image is embedded (a data URI or, in the .glb, a buffer view), the
  // metallic-roughness one is a file beside the model, named with a percent escape; the normal
  // texture uses the base colour's image again.
  const std::string png = twoByTwoPng();
  // The name on disk has a real space, while the model's URI writes it as %20. The file is found
  // only if the escape is decoded.
  write("models/metal rough.png", png);
  for (const bool binary : {false, true}) {
    const std::string what = binary ? "glb" : "gltf";
    Gltf model;
    // Image 0 in both forms. In the .glb the PNG bytes go into the binary buffer ahead of the
    // vertex data, so the accessors there start at a later buffer view.
    const int embedded =
        binary ? model.add("images", {{"bufferView", model.view(png)}, {"mimeType", "image/png"}})
               : model.add("images", {{"uri", "data:image/png;base64," + base64(png)}});
    const int file = model.add("images", {{"uri", "metal%20rough.png"}});
    model.add("images", {{"uri", "never-read.png"}}); // no material uses it
    const int colour = model.add("textures", {{"source", embedded}});
    const int metal = model.add("textures", {{"source", file}});
    // The factors are sums of powers of two, which a float holds exactly, so the checks below can
    // compare with EXPECT_EQ.
    model.add("materials", {{"pbrMetallicRoughness",
                             {{"baseColorFactor", {0.5, 0.25, 1, 0.75}},
                              {"baseColorTexture", {{"index", colour}}},
                              {"metallicFactor", 0.125},
                              {"roughnessFactor", 0.625},
                              {"metallicRoughnessTexture", {{"index", metal}}}}},
                            {"normalTexture", {{"index", colour}, {"scale", 2.5}}}});
    model.add("materials", {{"name", "no textures"}});
    json textured = quad(model);
    textured["material"] = 0;
    json plain = quad(model);
    plain["material"] = 1;
    // A primitive that names no material is expected to come back with -1 as its material index.
    const json unnamed = quad(model);
    model.scene({model.place({textured, plain, unnamed})});
    // An embedded image has no file name, so its expected name is the model's path followed by
    // "#image" and its index. An image from a file goes by its decoded path.
    const std::string path = scene() + "/models/materials." + what;
    const ModelFile result = read("models/materials." + what, binary ? model.glb() : model.gltf());

    ASSERT_EQ(result.primitives.size(), 3u) << what;
    EXPECT_EQ(result.primitives[0].material, 0) << what;
    EXPECT_EQ(result.primitives[1].material, 1) << what;
    EXPECT_EQ(result.primitives[2].material, -1) << what;
    ASSERT_EQ(result.materials.size(), 2u) << what;
    const ModelMaterial& m = result.materials[0];
    EXPECT_EQ(m.baseColorFactor, glm::vec4(0.5f, 0.25f, 1.0f, 0.75f)) << what;
    EXPECT_EQ(m.metallicFactor, 0.125f) << what;
    EXPECT_EQ(m.roughnessFactor, 0.625f) << what;
    EXPECT_EQ(m.normalScale, 2.5f) << what;
    EXPECT_EQ(m.baseColorTexture, 0) << what;
    EXPECT_EQ(m.metallicRoughnessTexture, 1) << what;
    EXPECT_EQ(m.normalTexture, 0) << what;
    // The second material sets nothing but a name and must show the defaults of glTF: white,
    // metallic 1, roughness 1. An absent texture is -1.
    const ModelMaterial& defaults = result.materials[1];
    EXPECT_EQ(defaults.baseColorFactor, glm::vec4(1.0f)) << what;
    EXPECT_EQ(defaults.metallicFactor, 1.0f) << what;
    EXPECT_EQ(defaults.roughnessFactor, 1.0f) << what;
    EXPECT_EQ(defaults.baseColorTexture, -1) << what;
    EXPECT_EQ(defaults.metallicRoughnessTexture, -1) << what;
    EXPECT_EQ(defaults.normalTexture, -1) << what;

    // Three images are declared and three texture references are made, yet two images are
    // expected: the unused one is skipped and the one used twice is stored once.
    ASSERT_EQ(result.images.size(), 2u) << what;
    EXPECT_EQ(result.images[0].name, path + "#image0") << what;
    EXPECT_EQ(result.images[1].name, scene() + "/models/metal rough.png") << what;
    const std::vector<unsigned char> texels = {255, 0, 0,   255, 0,   255, 0,   255,
                                               0,   0, 255, 255, 255, 255, 255, 255};
    for (const ModelImage& image : result.images) {
      EXPECT_EQ(image.width, 2u) << what;
      EXPECT_EQ(image.height, 2u) << what;
      // PNG loses nothing, so the texels must match byte for byte, which also proves the order of
      // rows and channels.
      EXPECT_EQ(image.rgba, texels) << what << " " << image.name;
    }
    EXPECT_EQ(result.notices, std::vector<std::string>{}) << what;
  }
}

TEST_F(GltfReaderTest, WhatIsLeftOutIsNoticedOnceAndTheRestIsRead) {
  struct LeftOutCase {
    const char* name;
    // Changes a model that already holds the square as mesh 0 on node 0, so the indices written
    // here as 0 refer to it.
    std::function<void(Gltf&)> add;
    std::vector<std::string> notices; // after "<model path>: "
    size_t primitives;
  };
  const std::vector<LeftOutCase> cases = {
      {"animations",
       [](Gltf& model) {
         const int times = model.values(std::vector<float>{0, 1}, kFloat, "SCALAR");
         const int places = model.values(std::vector<float>{0, 0, 0, 5, 5, 5}, kFloat, "VEC3");
         const json channel = {{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}};
         // Two animations but one expected notice: the notice is for the kind of content, not for
         // each item.
         for (int i = 0; i < 2; ++i) {
           model.add("animations", {{"samplers", {{{"input", times}, {"output", places}}}},
                                    {"channels", {channel}}});
         }
       },
       {"animations left out, the rest pose is drawn"},
       1},
      {"a skin",
       [](Gltf& model) {
         model.add("skins", {{"joints", {0}}});
       },
       {"skins left out, skinned meshes are drawn as stored"},
       1},
      {"morph targets",
       [](Gltf& model) {
         // A morph target needs as many entries as the base shape has vertices: 12 floats make the
         // 4 positions of the square.
         model.doc["meshes"][0]["primitives"][0]["targets"] = {
             {{"POSITION", model.values(std::vector<float>(12, 1.0f), kFloat, "VEC3")}}};
       },
       {"morph targets left out, the base shapes are drawn"},
       1},
      {"a camera",
       [](Gltf& model) {
         model.add("cameras",
                   {{"type", "perspective"}, {"perspective", {{"yfov", 1}, {"znear", 0.1}}}});
       },
       {"cameras left out"},
       1},
      {"lights",
       [](Gltf& model) {
         // Listed as used but not as required, so a reader without the extension may go on.
         // BadModelsFailWithOneLineNamingTheFile covers required ones.
         model.doc["extensionsUsed"] = {"KHR_lights_punctual"};
         model.doc["extensions"] = {
             {"KHR_lights_punctual",
              {{"lights", {{{"type", "point"}}, {{"type", "directional"}}}}}}};
       },
       {"lights (KHR_lights_punctual) left out"},
       1},
      {"lines and points",
       [](Gltf& model) {
         // Appended behind the square, the two become primitives 1 and 2 of mesh 0, the numbers
         // the notices give. Unlike the animations, each primitive left out has a notice of its
         // own.
         json lines = quad(model);
         lines["mode"] = 1;
         json points = quad(model);
         points["mode"] = 0;
         model.doc["meshes"][0]["primitives"].push_back(lines);
         model.doc["meshes"][0]["primitives"].push_back(points);
       },
       {"mesh 0 primitive 1 is not triangles (mode 1), left out",
        "mesh 0 primitive 2 is not triangles (mode 0), left out"},
       1},
      {"a texture on the second texture coordinates",
       [](Gltf& model) {
         model.add("images", {{"uri", "data:image/png;base64," + base64(twoByTwoPng())}});
         model.add("textures", {{"source", 0}});
         // The metallic-roughness texture uses the same image with the default TEXCOORD_0, so the
         // one expected notice concerns the base colour.
         model.add("materials", {{"pbrMetallicRoughness",
                                  {{"baseColorTexture", {{"index", 0}, {"texCoord", 1}}},
                                   {"metallicRoughnessTexture", {{"index", 0}}}}}});
         model.doc["meshes"][0]["primitives"][0]["material"] = 0;
       },
       {"material 0's base colour texture uses TEXCOORD_1, left out (only TEXCOORD_0 is read)"},
       1},
  };
  for (const LeftOutCase& c : cases) {
    Gltf model;
    // The translation shows, at the end of the loop, that the node is still placed properly when
    // something else in the model is left out.
    model.scene({model.place({quad(model)}, {{"translation", {1, 2, 3}}})});
    c.add(model);
    const std::string path = write("models/left-out.gltf", model.gltf());
    const ModelFile file = readGltfFile(path, scene());
    std::vector<std::string> expected;
    for (const std::string& notice : c.notices) {
      expected.push_back(path + ": " + notice);
    }
    // Compares whole lists, so a repeated, additional or reordered notice fails as well as a
    // missing one.
    EXPECT_EQ(file.notices, expected) << c.name;
    EXPECT_EQ(file.primitives.size(), c.primitives) << c.name;
    ASSERT_EQ(file.instances.size(), 1u) << c.name;
    EXPECT_EQ(glm::vec3(file.instances[0].transform[3]), glm::vec3(1, 2, 3)) << c.name;
  }
}

TEST_F(GltfReaderTest, PublishedAndConvertedModelsRead) {
  struct ModelCase {
    const char* file;
    size_t instances;
    std::vector<size_t> vertices; // of each primitive
    std::vector<size_t> indices;
    size_t materials;
    size_t images;
    size_t notices;
  };
  // The counts tie in with the shapes: a cube has 6 faces of 4 corners and 2 triangles, hence 24
  // vertices and 36 indices, and two cubes have double that. The five squares of
  // TextureCoordinateTest have 4 vertices and 6 indices each.
  const std::vector<ModelCase> cases = {
      {"BoxTextured/BoxTextured.gltf", 1, {24}, {36}, 1, 1, 0},
      {"BoxAnimated/BoxAnimated.gltf", 2, {224, 96}, {576, 186}, 2, 0, 1},
      {"TextureCoordinateTest/TextureCoordinateTest.gltf",
       5,
       {4, 4, 4, 4, 4},
       {6, 6, 6, 6, 6},
       5,
       1,
       0},
      // The OBJ test models, converted: as many triangles and corners as the OBJ loader reads.
      {"gltfpack/cube.gltf", 1, {24}, {36}, 0, 0, 0},
      {"gltfpack/two_cubes.glb", 1, {48}, {72}, 0, 0, 0},
      {"gltfpack/map_bump.glb", 1, {676}, {1200}, 1, 0, 0},
  };
  // Serves as the scene directory too, so files that lie beside a model in its own folder count as
  // inside the scene.
  const std::string directory = kDataDir + "/gltf";
  for (const ModelCase& c : cases) {
    const ModelFile file = readGltfFile(directory + "/" + c.file, directory);
    EXPECT_EQ(file.instances.size(), c.instances) << c.file;
    // The loop below looks up the expected counts by primitive number, so the two lists must have
    // the same length.
    ASSERT_EQ(file.primitives.size(), c.vertices.size()) << c.file;
    for (size_t p = 0; p < file.primitives.size(); ++p) {
      const ModelPrimitive& primitive = file.primitives[p];
      EXPECT_EQ(primitive.vertices.size(), c.vertices[p]) << c.file << " " << p;
      EXPECT_EQ(primitive.indices.size(), c.indices[p]) << c.file << " " << p;
      for (uint32_t index : primitive.indices) {
        ASSERT_LT(index, primitive.vertices.size()) << c.file;
      }
      for (const Vertex& v : primitive.vertices) {
        // Looser than the 1e-5 used for the models built here, as these vectors derive from
        // numbers stored in the model files.
        ASSERT_NEAR(glm::length(v.normal), 1.0f, 1e-3f) << c.file;
        ASSERT_NEAR(glm::length(v.tangent), 1.0f, 1e-3f) << c.file;
      }
    }
    EXPECT_EQ(file.materials.size(), c.materials) << c.file;
    EXPECT_EQ(file.images.size(), c.images) << c.file;
    EXPECT_EQ(file.notices.size(), c.notices) << c.file;
  }
}

TEST_F(GltfReaderTest, FilesNamedInsideTheSceneAreRead) {
  // A buffer may lie anywhere in the scene directory, also above the model's own directory.
  Gltf model;
  model.scene({model.place({quad(model)})});
  // The set-up creates scene/models/ alone, and write() does not create directories.
  fs::create_directories(scene() + "/shared");
  // Holds the same bytes as the file written next, so each of the three URIs must lead to a
  // readable square.
  write("shared/quad data.bin", model.bin);
  write("models/quad+data.bin", model.bin);
  // A space written as is or percent-encoded; a plus sign is a plus sign.
  const char* const uris[] = {"../shared/quad%20data.bin", "./../shared/quad data.bin",
                              "quad+data.bin"};
  for (const char* uri : uris) {
    const ModelFile file = read("models/files.gltf", model.gltfWithFile(uri));
    EXPECT_EQ(file.primitives.size(), 1u) << uri;
  }
}

TEST_F(GltfReaderTest, BadModelsFailWithOneLineNamingTheFile) {
  // In this model accessors 0 to 3 are positions, normals, texture coordinates and indices, with
  // buffer views of the same numbers and a buffer of 152 bytes. The edits and messages below count
  // on that.
  Gltf good;
  good.scene({good.place({quad(good)})});
  fs::create_directories(scene() + "/models/directory.bin");
  const std::string pipe = scene() + "/models/pipe.bin";
  // Opening a pipe for reading normally blocks until a writer appears. A reader that opened it
  // before checking what it is would hang this test instead of failing it.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The link's own path lies inside the scene and its target outside, so looking at the text of
  // the URI is not enough to refuse it.
  fs::create_symlink(root + "/outside.bin", scene() + "/models/link.bin");

  // A change to the good model's JSON.
  auto edited = [&](const std::function<void(json&)>& edit) {
    Gltf model = good;
    edit(model.doc);
    return model.gltf();
  };
  auto withBufferUri = [&](const std::string& uri) { return good.gltfWithFile(uri); };
  auto withImageUri = [&](const std::string& uri) {
    return edited([&](json& doc) {
      // An image is read only when a material uses it, so the URI needs the whole chain: image,
      // texture, material and a primitive with that material.
      doc["images"] = {{{"uri", uri}}};
      doc["textures"] = {{{"source", 0}}};
      doc["materials"] = {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}};
      doc["meshes"][0]["primitives"][0]["material"] = 0;
    });
  };
  auto withPositions = [&](std::vector<float> positions) {
    Gltf model;
    json primitive = quad(model);
    // Puts the new positions in place of the square's own; they must again be 12 floats, to match
    // the four normals and texture coordinates.
    primitive["attributes"]["POSITION"] = model.values(positions, kFloat, "VEC3");
    model.scene({model.place({primitive})});
    return model.gltf();
  };
  // JSON has no way to write NaN or infinity, so these values reach the reader through the binary
  // buffer.
  const float nan = std::nanf("");
  const float inf = INFINITY;
  const std::string glb = good.glb();
  // The brackets are balanced and glTF allows anything under "extras", so the depth of 100 arrays
  // is the one thing wrong with this text.
  std::string deep = R"({"asset": {"version": "2.0"}, "extras": )";
  deep += std::string(100, '[') + std::string(100, ']') + "}";

  struct BadCase {
    const char* name;
    std::string bytes;
    std::string message; // a part of the message, after "<model path>: "
    const char* extension = ".gltf";
  };
  // Two cases by their numbers: four positions of 12 bytes starting at byte 4 end at byte 52, past
  // the 48 of their view; a view of 400 bytes from byte 48 ends at 448, past the 152 of the
  // buffer.
  const std::vector<BadCase> cases = {
      {"not JSON", "{\"asset\": ", "its JSON does not parse"},
      {"nested without end", deep, "its JSON is nested deeper than 64 levels"},
      {"glTF 1.0", edited([](json& doc) { doc["asset"]["version"] = "1.0"; }),
       "glTF version 1.0, only 2.x is read"},
      {"a required extension",
       edited([](json& doc) { doc["extensionsRequired"] = {"KHR_draco_mesh_compression"}; }),
       "needs the extension KHR_draco_mesh_compression, which this program does not support"},
      {"quantized positions",
       edited([](json& doc) { doc["extensionsRequired"] = {"KHR_mesh_quantization"}; }),
       "needs the extension KHR_mesh_quantization"},
      {"positions of integers",
       edited([](json& doc) { doc["accessors"][0]["componentType"] = 5122; }),
       "mesh 0 primitive 0 POSITION (accessor 0) has component type 5122"},
      {"truncated .glb", glb.substr(0, glb.size() / 2), "truncated .glb: its header declares",
       ".glb"},
      {"a .glb cut inside its header", glb.substr(0, 16),
       "truncated .glb: 16 bytes, less than its header", ".glb"},
      {"accessor past its view", edited([](json& doc) { doc["accessors"][0]["byteOffset"] = 4; }),
       "run past the end of buffer view 0 (48 bytes)"},
      {"view past its buffer", edited([](json& doc) { doc["bufferViews"][1]["byteLength"] = 400; }),
       "buffer view 1 (400 bytes from byte 48) runs past the end of buffer 0"},
      {"index past the vertices",
       [] {
         Gltf model;
         json primitive = quadCorners(model);
         // Four vertices allow the indices 0 to 3. The 4 stands at position 2 of the list, and the
         // message gives both numbers.
         primitive["indices"] = model.values(std::vector<uint16_t>{0, 1, 4}, kU16, "SCALAR");
         model.scene({model.place({primitive})});
         return model.gltf();
       }(),
       "mesh 0 primitive 0 has index 4 (at 2) past its 4 vertices"},
      // Without a buffer view an accessor is all zeros: its count is backed by nothing.
      {"a count beyond all memory", edited([](json& doc) {
         // The three vertex attributes change together, because those of one primitive must have
         // equal counts. At 12 bytes for a position alone, 2^40 vertices need 12 TiB, so the size
         // has to be refused before memory is asked for.
         for (int a = 0; a < 3; ++a) {
           doc["accessors"][a].erase("bufferView");
           doc["accessors"][a]["count"] = uint64_t{1} << 40;
         }
       }),
       "mesh 0 primitive 0's vertices would take more than the 4 GiB a model may take"},
      {"NaN position", withPositions({0, 0, 0, 1, 0, 0, 0, nan, 0, 1, 1, 0}),
       "mesh 0 primitive 0 has a POSITION that is not a finite number"},
      {"infinite position", withPositions({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, -inf}),
       "mesh 0 primitive 0 has a POSITION that is not a finite number"},
      {"an image that does not decode",
       withImageUri("data:image/png;base64," +
                    base64(readBytes(kDataDir + "/hostile/truncated.png"))),
       "image 0 (" + scene() + "/models/bad.gltf#image0) does not decode"},
      {"an image whose header is too large",
       withImageUri("data:image/jpeg;base64," +
                    base64(readBytes(kDataDir + "/hostile/huge-dimensions.jpg"))),
       "Texture image too large: " + scene() + "/models/bad.gltf#image0 is "},
      {"a node that is its own child", edited([](json& doc) { doc["nodes"][0]["children"] = {0}; }),
       "node 0 is reached twice: the node hierarchy has a cycle or a node with two parents"},
      {"a buffer file that does not exist", withBufferUri("missing.bin"),
       "buffer 0 file " + scene() + "/models/missing.bin does not exist"},
      {"a buffer that is a directory", withBufferUri("directory.bin"),
       "buffer 0 file " + scene() + "/models/directory.bin is not a regular file"},
      {"a buffer that is a pipe", withBufferUri("pipe.bin"),
       "buffer 0 file " + scene() + "/models/pipe.bin is not a regular file"},
      {"a buffer by absolute path", withBufferUri(root + "/outside.bin"),
       "is an absolute path; a model reads only files inside its scene directory"},
      {"a buffer beyond the scene", withBufferUri("../../outside.bin"),
       "buffer 0 URI \"../../outside.bin\" leaves the scene directory"},
      {"a buffer beyond the scene, percent-encoded", withBufferUri("%2e%2e/%2E%2E/outside.bin"),
       "buffer 0 URI \"%2e%2e/%2E%2E/outside.bin\" leaves the scene directory"},
      {"a buffer through a link out of the scene", withBufferUri("link.bin"),
       "buffer 0 URI \"link.bin\" leaves the scene directory"},
      {"a buffer by file URI", withBufferUri("file:///etc/passwd"), "is not a relative path"},
      {"a malformed percent escape", withBufferUri("quad%2.bin"), "has a malformed percent escape"},
      {"an image beyond the scene", withImageUri("../../outside.bin"),
       "image 0 URI \"../../outside.bin\" leaves the scene directory"},
      {"an image by absolute path", withImageUri("/etc/passwd"),
       "image 0 URI \"/etc/passwd\" is an absolute path"},
  };
  for (const BadCase& c : cases) {
    // Cases with the same extension overwrite one file, bad.gltf or bad.glb. The image messages in
    // the table contain that path, so a change of name here has to be made there too.
    const std::string path = write(std::string("models/bad") + c.extension, c.bytes);
    const std::string message = failure([&] { readGltfFile(path, scene()); });
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // message begins with the model's path. It also fails on the empty string of a model that was
    // read without an error.
    EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << c.name << ": " << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << c.name << ": " << message;
  }
}

// Here the model's own path is the directory or the pipe, where the previous test had them as
// buffers. The whole message is compared, not a part of it.
TEST_F(GltfReaderTest, ModelPathsThatAreNoFileAreRefused) {
  fs::create_directories(scene() + "/models/directory.gltf");
  const std::string pipe = scene() + "/models/pipe.gltf";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& path : {scene() + "/models/directory.gltf", pipe}) {
    EXPECT_EQ(failure([&] { readGltfFile(path, scene()); }), path + ": not a regular file");
  }
}

} // namespace
