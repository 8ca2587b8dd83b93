/*
 * Turns a glTF 2 model, given as JSON text or as a .glb container, into a ModelFile of primitives,
 * materials, images and placed instances. parseGltf splits the container, checks the JSON and
 * swaps the buffers' URIs for tokens, so that tinygltf gets its buffer bytes through callbacks
 * that read files, data URIs or the binary chunk. A Reader then walks the node tree and reads
 * meshes, materials and images when they are first reached, remembering them by glTF index. Errors
 * travel as exceptions to parseGltf, which puts the model's name in front; parts left out become
 * notices.
 */
#include "scene/GltfReader.h"

#include "resources/ImageFile.h"
#include "scene/JsonNesting.h"
#include "scene/TangentFrame.h"
#include "scene/TinyGltf.h"

#include <stb_image.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Messages leave out the model's name, because parseGltf adds it to whatever it catches.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what);
}

std::string str(uint64_t value) {
  return std::to_string(value);
}

// --- Memory ------------------------------------------------------------------------------------

// What the records take so far; every size is claimed before it is allocated.
class MemoryBudget {
public:
  // Claims count items of itemSize bytes.
  void claim(uint64_t count, uint64_t itemSize, const std::string& what) {
    // Dividing what is left avoids the overflow that count * itemSize could have. With 100 bytes
    // left and items of 32 bytes, 100 / 32 is 3, so a claim of 4 is refused. Since used stays at
    // or below kMaxModelBytes, the subtraction cannot wrap.
    if (itemSize != 0 && count > (kMaxModelBytes - used) / itemSize) {
      fail(what + " would take more than the " + str(kMaxModelBytes >> 30) +
           " GiB a model may take once read");
    }
    used += count * itemSize;
  }

private:
  uint64_t used = 0;
};

// --- The container: .glb or JSON text ----------------------------------------------------------

struct Container {
  // A view into the caller's bytes, as bin is, so those bytes must outlive the container.
  std::string_view jsonText;
  bool binary = false;
  const unsigned char* bin = nullptr; // the GLB's binary chunk, if it has one
  size_t binSize = 0;
};

// Builds the number by shifts, so neither the host's byte order nor the alignment of bytes
// matters: 01 02 00 00 gives 513. Widening to uint32_t first keeps a last byte of 0x80 or more
// from overflowing int.
uint32_t littleEndian32(const unsigned char* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

Container splitContainer(const unsigned char* data, size_t size) {
  Container container;
  // Data without the magic is taken as plain JSON text, and if it is something else the JSON
  // parser reports it. The size test comes first so that memcmp stays inside the data.
  if (size < 4 || std::memcmp(data, "glTF", 4) != 0) {
    container.jsonText = std::string_view(reinterpret_cast<const char*>(data), size);
    return container;
  }
  container.binary = true;
  if (size < 20) {
    fail("truncated .glb: " + str(size) + " bytes, less than its header and a chunk header");
  }
  const uint32_t version = littleEndian32(data + 4);
  if (version != 2) {
    fail(".glb of version " + str(version) + ", only version 2 is read");
  }
  const uint64_t length = littleEndian32(data + 8);
  if (length > size) {
    fail("truncated .glb: its header declares " + str(length) + " bytes, the file has " +
         str(size));
  }
  const uint64_t jsonLength = littleEndian32(data + 12);
  if (littleEndian32(data + 16) != 0x4E4F534Au) {
    fail(".glb whose first chunk is not JSON");
  }
  if (jsonLength > length - 20) {
    fail("truncated .glb: its JSON chunk of " + str(jsonLength) + " bytes runs past its end at " +
         str(length) + " bytes");
  }
  container.jsonText = std::string_view(reinterpret_cast<const char*>(data + 20), jsonLength);
  const uint64_t next = 20 + jsonLength;
  // A .glb may end with its JSON. bin then stays null, which is an error only if a buffer without
  // a URI asks for the binary chunk.
  if (next == length) {
    return container;
  }
  if (length - next < 8) {
    fail("truncated .glb: " + str(length - next) + " bytes after its JSON chunk, no chunk header");
  }
  const uint64_t binLength = littleEndian32(data + next);
  // Only the chunk right after the JSON can become bin; a binary chunk further on is not looked
  // for.
  if (littleEndian32(data + next + 4) != 0x004E4942u) {
    return container; // not a binary chunk: chunks of other types are skipped
  }
  if (binLength > length - next - 8) {
    fail("truncated .glb: its binary chunk of " + str(binLength) + " bytes runs past its end at " +
         str(length) + " bytes");
  }
  container.bin = data + next + 8;
  container.binSize = binLength;
  return container;
}

// --- Files the model names ---------------------------------------------------------------------

// A URI as messages quote it: a data URI of an unknown type would otherwise fill the screen.
std::string quoted(const std::string& uri) {
  return "\"" + (uri.size() > 200 ? uri.substr(0, 200) + "..." : uri) + "\"";
}

// RFC 3986 percent-decoding, as glTF asks of its URIs: "%2e" is '.', '+' stays '+'.
std::string percentDecoded(const std::string& uri, const std::string& what) {
  auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') {
      return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
      return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
      return c - 'A' + 10;
    }
    return -1;
  };
  std::string decoded;
  for (size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] != '%') {
      decoded += uri[i];
      continue;
    }
    // Both digits must lie inside the string. In "a%2" the percent sign is at 1 and the size is 3,
    // so 1 + 2 < 3 is false, both values become -1 and the escape is refused.
    const int high = i + 2 < uri.size() ? hexValue(uri[i + 1]) : -1;
    const int low = i + 2 < uri.size() ? hexValue(uri[i + 2]) : -1;
    if (high < 0 || low < 0) {
      fail(what + " URI " + quoted(uri) + " has a malformed percent escape");
    }
    decoded += static_cast<char>(high * 16 + low);
    // Steps over the two digits, while the loop's own step passes the percent sign. Decoded
    // characters are not looked at again, so "%252e" becomes "%2e" and not a dot.
    i += 2;
  }
  return decoded;
}

// Where the model's files may come from, and the reading of them.
struct FileAccess {
  // Relative URIs start here, while sceneRoot bounds where they may end: "../textures/a.png" is
  // accepted as long as the result lies inside the scene directory.
  fs::path baseDirectory;
  fs::path sceneRoot; // the scene directory with every link resolved

  // Reads at most limit bytes of the file the relative URI names; name is set to the file's path
  // as messages and the texture cache call it.
  std::vector<unsigned char> read(const std::string& uri, const std::string& what, uint64_t limit,
                                  std::string* name) const {
    const std::string decoded = percentDecoded(uri, what);
    // The checks work on the decoded text, so an escaped slash, colon or NUL is judged as the
    // character it becomes. A NUL would cut the name short in system calls that take C strings,
    // and another file than the checked one would be opened.
    if (decoded.empty() || decoded.find('\0') != std::string::npos) {
      fail(what + " URI " + quoted(uri) + " names no file");
    }
    if (decoded.front() == '/') {
      fail(what + " URI " + quoted(uri) +
           " is an absolute path; a model reads only files inside its scene directory");
    }
    // A colon in the first segment makes a scheme (file:, http:): no relative reference.
    if (decoded.substr(0, decoded.find('/')).find(':') != std::string::npos) {
      fail(what + " URI " + quoted(uri) + " is not a relative path");
    }
    // Normalized by its text alone, so "a/./b.png" and "a/b.png" get the same name and count as
    // one file wherever names are compared.
    const fs::path path = (baseDirectory / decoded).lexically_normal();
    *name = path.string();
    std::error_code error;
    // Follows symbolic links, so a link inside the scene directory is judged by where it points.
    // weakly_canonical accepts a path whose last parts do not exist, which leaves a missing file
    // to the clearer message further down.
    const fs::path resolved = fs::weakly_canonical(fs::absolute(path), error);
    if (error) {
      fail(what + " file " + *name + " cannot be resolved: " + error.message());
    }
    // Compares whole path components, so "/scenes2/a.png" does not count as inside "/scenes". For
    // the root "/scenes/a", the file "/scenes/b/x.png" gives "../b/x.png", and its first component
    // refuses it. An empty result means that no relative path exists.
    const fs::path inside = resolved.lexically_relative(sceneRoot);
    if (inside.empty() || *inside.begin() == "..") {
      fail(what + " URI " + quoted(uri) + " leaves the scene directory " + sceneRoot.string());
    }
    const fs::file_type type = fs::status(resolved, error).type();
    if (type == fs::file_type::not_found) {
      fail(what + " file " + *name + " does not exist");
    }
    // Directories, pipes and devices are turned away before anything is opened: they have no
    // useful file size, and reading a pipe could block.
    if (type != fs::file_type::regular) {
      fail(what + " file " + *name + " is not a regular file");
    }
    const uint64_t size = fs::file_size(resolved, error);
    if (error) {
      fail(what + " file " + *name + " cannot be read: " + error.message());
    }
    // Allocates no more than the caller can use: a buffer of 100 bytes in a file of 1 GB costs 100
    // bytes. A shorter file gives fewer bytes, and the caller has to compare the size itself.
    const uint64_t wanted = std::min(size, limit);
    std::vector<unsigned char> bytes(static_cast<size_t>(wanted));
    std::ifstream file(resolved, std::ios::binary);
    // read() fails when fewer bytes arrive than were asked for, so a file that shrank after its
    // size was taken ends here and not with a zero-filled tail.
    if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(wanted))) {
      fail(what + " file " + *name + " cannot be read");
    }
    return bytes;
  }
};

// A buffer as the parser asks for it: every buffer's URI is replaced by a token naming its
// index, so the parser reads nothing itself and never decodes a URI its own way.
struct BufferSource {
  enum class Kind { BinaryChunk, DataUri, File } kind = Kind::File;
  std::string uri;
  // Stays 0 when the JSON gives no unsigned integer; a declared length of zero is refused by
  // parseGltf.
  uint64_t byteLength = 0;
};

const std::string kBufferToken = "solvenne-buffer-";

struct BufferFiles {
  const FileAccess* files = nullptr;
  const Container* container = nullptr;
  std::vector<BufferSource> sources;

  // Turns a token back into its source: one that ends in 12 gives sources[12]. The limit of nine
  // digits keeps std::stoul and the index in range. Other text gives null, which tokenExists
  // reports as a file that does not exist.
  const BufferSource* source(const std::string& token) const {
    if (token.rfind(kBufferToken, 0) != 0) {
      return nullptr;
    }
    const std::string digits = token.substr(kBufferToken.size());
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return nullptr;
    }
    const size_t index = std::stoul(digits);
    return index < sources.size() ? &sources[index] : nullptr;
  }

  // Returns exactly byteLength bytes whichever kind of source the buffer has: a shorter source is
  // an error, and the surplus of a longer one is dropped. Failures are thrown, with the buffer's
  // index in the message.
  std::vector<unsigned char> read(const std::string& token) const {
    const BufferSource* found = source(token);
    if (found == nullptr) {
      fail("the parser asked for a file that is no buffer: " + token);
    }
    const std::string what = "buffer " + token.substr(kBufferToken.size());
    const uint64_t length = found->byteLength;
    std::vector<unsigned char> bytes;
    std::string name;
    switch (found->kind) {
    case BufferSource::Kind::BinaryChunk:
      if (container->bin == nullptr) {
        fail(what + " is the .glb's binary chunk, which the file lacks");
      }
      if (length > container->binSize) {
        fail(what + " of " + str(length) + " bytes is longer than the .glb's binary chunk of " +
             str(container->binSize) + " bytes");
      }
      return {container->bin, container->bin + length};
    case BufferSource::Kind::DataUri: {
      std::string mimeType;
      // No expected size is passed to the decoder, because the check after the switch compares the
      // length for data URIs and files alike and names the buffer in its message.
      if (!tinygltf::DecodeDataURI(&bytes, mimeType, found->uri, 0, false)) {
        fail(what + " has a data URI that does not decode");
      }
      name = "its data URI";
      break;
    }
    case BufferSource::Kind::File:
      bytes = files->read(found->uri, what, length, &name);
      break;
    }
    if (bytes.size() < length) {
      fail(what + " declares " + str(length) + " bytes, but " + name + " holds " +
           str(bytes.size()));
    }
    bytes.resize(static_cast<size_t>(length));
    return bytes;
  }
};

// In these callbacks user is the BufferFiles whose address parseGltf hands to the parser.
bool tokenExists(const std::string& path, void* user) {
  return static_cast<const BufferFiles*>(user)->source(path) != nullptr;
}

// Leaves the token unchanged, so that source() can still match it when the parser asks for the
// bytes.
std::string pathAsIs(const std::string& path, void*) {
  return path;
}

// A failure leaves as the exception thrown by read, which already says which buffer is wrong; the
// error string and a false result are not used for it.
bool readBuffer(std::vector<unsigned char>* out, std::string*, const std::string& path,
                void* user) {
  *out = static_cast<const BufferFiles*>(user)->read(path);
  return true;
}

bool writeNothing(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  *err = "models are never written";
  return false;
}

// The parser's messages end each line with a newline, and may quote whole JSON values.
std::string parserMessage(const std::string& text) {
  std::string line;
  std::istringstream lines(text);
  for (std::string part; std::getline(lines, part);) {
    // Blank lines are dropped and the others joined, so the lines "a", "" and "b" become "a; b".
    if (!part.empty()) {
      line += (line.empty() ? "" : "; ") + part;
    }
  }
  if (line.size() > 400) {
    line = line.substr(0, 400) + "...";
  }
  return line.empty() ? "not a glTF file" : line;
}

// --- Accessors ---------------------------------------------------------------------------------

const char* typeName(int type) {
  switch (type) {
  case TINYGLTF_TYPE_SCALAR:
    return "SCALAR";
  case TINYGLTF_TYPE_VEC2:
    return "VEC2";
  case TINYGLTF_TYPE_VEC3:
    return "VEC3";
  case TINYGLTF_TYPE_VEC4:
    return "VEC4";
  default:
    return "a matrix or unknown type";
  }
}

// Gives 0 for a component type it does not know; readAccessor relies on that to refuse sparse
// indices of an unknown type.
int componentSize(int componentType) {
  switch (componentType) {
  case TINYGLTF_COMPONENT_TYPE_BYTE:
  case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
    return 1;
  case TINYGLTF_COMPONENT_TYPE_SHORT:
  case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
    return 2;
  case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
  case TINYGLTF_COMPONENT_TYPE_FLOAT:
    return 4;
  default:
    return 0;
  }
}

// count elements of components numbers each, stride bytes apart; no bytes: all zeros.
struct Elements {
  const unsigned char* bytes = nullptr;
  size_t stride = 0;
  size_t count = 0;
  int componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
  int components = 1;
  // viewElements does not set this. readAccessor copies it from the accessor, for the base values
  // and for the sparse replacements.
  bool normalized = false;

  // Copies the bytes with memcpy because offsets and strides from the file need not be aligned for
  // the number's type. A double holds a 32-bit index as exactly as a float, so one return type
  // serves attributes and indices. The caller keeps element below count.
  double get(size_t element, int component) const {
    if (bytes == nullptr) {
      return 0.0;
    }
    const unsigned char* at = bytes + element * stride + component * componentSize(componentType);
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
      int8_t v;
      std::memcpy(&v, at, 1);
      // The signed range has one more negative value than positive ones: -128 / 127.0 is about
      // -1.008, and the clamp makes it -1, the same as for -127. The 16-bit case does the same
      // with -32768.
      return normalized ? std::max(v / 127.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      // Dividing by the largest value makes the ends exact: 255 becomes 1.0, 0 stays 0.0, and 51
      // becomes 0.2.
      return normalized ? at[0] / 255.0 : at[0];
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      int16_t v;
      std::memcpy(&v, at, 2);
      return normalized ? std::max(v / 32767.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      uint16_t v;
      std::memcpy(&v, at, 2);
      return normalized ? v / 65535.0 : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
      uint32_t v;
      std::memcpy(&v, at, 4);
      return normalized ? v / 4294967295.0 : v;
    }
    // Stands for float. Types without a case do not get this far, because accessor() and the test
    // on sparse indices refuse them first.
    default: {
      float v;
      std::memcpy(&v, at, 4);
      return v;
    }
    }
  }
};

// What one use of an accessor allows.
struct AccessorUse {
  const char* name; // "POSITION", "indices", ...
  int type;
  std::vector<int> componentTypes;
  bool integersNormalized; // integer components must be normalized (texture coordinates)
};

const AccessorUse kPositionUse{
    "POSITION", TINYGLTF_TYPE_VEC3, {TINYGLTF_COMPONENT_TYPE_FLOAT}, false};
const AccessorUse kNormalUse{"NORMAL", TINYGLTF_TYPE_VEC3, {TINYGLTF_COMPONENT_TYPE_FLOAT}, false};
const AccessorUse kTangentUse{
    "TANGENT", TINYGLTF_TYPE_VEC4, {TINYGLTF_COMPONENT_TYPE_FLOAT}, false};
// Integer texture coordinates have to be normalized because a plain 255 would mean 255 repeats of
// the texture, where the normalized one means its far edge, 1.0.
const AccessorUse kTexCoordUse{"TEXCOORD_0",
                               TINYGLTF_TYPE_VEC2,
                               {TINYGLTF_COMPONENT_TYPE_FLOAT,
                                TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT},
                               true};
const AccessorUse kIndexUse{"indices",
                            TINYGLTF_TYPE_SCALAR,
                            {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                             TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                             TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT},
                            false};

// Converts one parsed model. It holds references, so the model, the images' JSON, the name and the
// file access must outlive it. The results gather in out, which read() moves away at the end, so a
// Reader serves for one call.
class Reader {
public:
  Reader(const tinygltf::Model& model, const json& images, const std::string& name,
         const FileAccess& files)
      : model(model), images(images), name(name), files(files) {}

  ModelFile read();

private:
  // The bytes of a buffer view, checked against its buffer.
  std::pair<const unsigned char*, size_t> viewBytes(int view, const std::string& what) const;
  // The elements of count items at byteOffset in a buffer view, checked against it.
  Elements viewElements(int view, uint64_t byteOffset, size_t count, int componentType,
                        int components, const std::string& what) const;
  const tinygltf::Accessor& accessor(int index, const AccessorUse& use,
                                     const std::string& what) const;
  template <typename T>
  std::vector<T> readAccessor(int index, const AccessorUse& use, const std::string& what) const;

  const std::vector<uint32_t>& meshPrimitives(int mesh);
  ModelPrimitive readPrimitive(const tinygltf::Primitive& primitive, const std::string& what);
  void placeNode(int node, const glm::dmat4& parent, size_t depth);
  int material(int index);
  int texture(int index, int texCoord, int materialIndex, const char* slot);
  int image(int index);
  void notice(const std::string& text) { out.notices.push_back(name + ": " + text); }

  const tinygltf::Model& model;
  // The image entries that parseGltf took out of the document before the parser saw it. A
  // texture's source is an index into this array.
  const json& images;
  const std::string& name;
  const FileAccess& files;
  MemoryBudget budget;
  ModelFile out;
  // Maps a glTF mesh index to places in out.primitives. The list is empty for a mesh whose
  // primitives were all left out.
  std::map<int, std::vector<uint32_t>> primitivesOfMesh;
  // Maps a glTF material index to its place in out.materials; imagesRead does the same for
  // out.images.
  std::map<int, int> materials;
  std::map<int, int> imagesRead;
  // One flag per glTF node, set when placeNode reaches it.
  std::vector<bool> placed;
};

std::pair<const unsigned char*, size_t> Reader::viewBytes(int view, const std::string& what) const {
  if (view < 0 || static_cast<size_t>(view) >= model.bufferViews.size()) {
    fail(what + " names buffer view " + std::to_string(view) + ", which does not exist");
  }
  const tinygltf::BufferView& bufferView = model.bufferViews[static_cast<size_t>(view)];
  if (bufferView.buffer < 0 || static_cast<size_t>(bufferView.buffer) >= model.buffers.size()) {
    fail("buffer view " + std::to_string(view) + " names buffer " +
         std::to_string(bufferView.buffer) + ", which does not exist");
  }
  const std::vector<unsigned char>& data =
      model.buffers[static_cast<size_t>(bufferView.buffer)].data;
  // Tests the offset first, so that the subtraction cannot wrap; adding offset and length could
  // overflow instead. In a buffer of 100 bytes, a view of 30 bytes from byte 80 fails because 30
  // is more than the 20 left.
  if (bufferView.byteOffset > data.size() ||
      bufferView.byteLength > data.size() - bufferView.byteOffset) {
    fail("buffer view " + std::to_string(view) + " (" + str(bufferView.byteLength) +
         " bytes from byte " + str(bufferView.byteOffset) + ") runs past the end of buffer " +
         std::to_string(bufferView.buffer) + " (" + str(data.size()) + " bytes)");
  }
  return {data.data() + bufferView.byteOffset, bufferView.byteLength};
}

Elements Reader::viewElements(int view, uint64_t byteOffset, size_t count, int componentType,
                              int components, const std::string& what) const {
  const auto [bytes, length] = viewBytes(view, what);
  // Callers must have refused unknown component types by now: their size of 0, in a view without a
  // stride, would lead to a division by zero below.
  const size_t elementSize = static_cast<size_t>(componentSize(componentType) * components);
  const size_t byteStride = model.bufferViews[static_cast<size_t>(view)].byteStride;
  // A stride of 0 means that the elements lie packed: three floats then follow each other every 12
  // bytes.
  const size_t stride = byteStride == 0 ? elementSize : byteStride;
  if (stride < elementSize) {
    fail(what + ": buffer view " + std::to_string(view) + " has a stride of " + str(stride) +
         " bytes, less than an element's " + str(elementSize));
  }
  // Asks whether the last element ends inside the view, without a product that could overflow.
  // Three elements of 12 bytes every 16 need 2 * 16 + 12 = 44 bytes: with 44 left, (44 - 12) / 16
  // is 2 and they fit; with 43 it is 1 and they do not. No padding is needed after the last
  // element.
  if (count == 0 || byteOffset > length || elementSize > length - byteOffset ||
      (count - 1) > (length - byteOffset - elementSize) / stride) {
    fail(what + ": " + str(count) + " elements of " + str(elementSize) + " bytes every " +
         str(stride) + " from byte " + str(byteOffset) + " run past the end of buffer view " +
         std::to_string(view) + " (" + str(length) + " bytes)");
  }
  Elements elements;
  elements.bytes = bytes + byteOffset;
  elements.stride = stride;
  elements.count = count;
  elements.componentType = componentType;
  elements.components = components;
  return elements;
}

// Checks the index, the shape and the number type against what the use allows, and refuses an
// empty accessor. It reads no element, so readPrimitive can compare counts and claim memory before
// any data is copied.
const tinygltf::Accessor& Reader::accessor(int index, const AccessorUse& use,
                                           const std::string& what) const {
  if (index < 0 || static_cast<size_t>(index) >= model.accessors.size()) {
    fail(what + " names accessor " + std::to_string(index) + " for its " + use.name +
         ", which does not exist");
  }
  const tinygltf::Accessor& accessor = model.accessors[static_cast<size_t>(index)];
  const std::string which = what + " " + use.name + " (accessor " + std::to_string(index) + ")";
  if (accessor.type != use.type) {
    fail(which + " is " + typeName(accessor.type) + ", not " + typeName(use.type));
  }
  if (std::find(use.componentTypes.begin(), use.componentTypes.end(), accessor.componentType) ==
      use.componentTypes.end()) {
    fail(which + " has component type " + std::to_string(accessor.componentType) +
         ", which glTF does not allow there");
  }
  if (use.integersNormalized && accessor.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT &&
      !accessor.normalized) {
    fail(which + " has integer components that are not normalized");
  }
  if (accessor.count == 0) {
    fail(which + " has no elements");
  }
  return accessor;
}

// Returns the numbers in one flat list, with component c of element i at i * components + c. The
// base values are written first and the sparse part then overwrites some of them, so the order of
// the two steps matters.
template <typename T>
std::vector<T> Reader::readAccessor(int index, const AccessorUse& use,
                                    const std::string& what) const {
  const tinygltf::Accessor& source = accessor(index, use, what);
  const std::string which = what + " " + use.name + " (accessor " + std::to_string(index) + ")";
  const int components = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(source.type));
  Elements elements;
  // An index of -1 means that the accessor has no buffer view. elements.bytes then stays null and
  // the base values are zeros, which a sparse part may replace. Lower numbers are errors.
  if (source.bufferView < -1) {
    fail(which + " names buffer view " + std::to_string(source.bufferView) +
         ", which does not exist");
  }
  if (source.bufferView >= 0) {
    elements = viewElements(source.bufferView, source.byteOffset, source.count,
                            source.componentType, components, which);
  }
  elements.count = source.count;
  elements.componentType = source.componentType;
  elements.components = components;
  elements.normalized = source.normalized;

  std::vector<T> values(source.count * static_cast<size_t>(components));
  for (size_t i = 0; i < source.count; ++i) {
    for (int c = 0; c < components; ++c) {
      values[i * components + c] = static_cast<T>(elements.get(i, c));
    }
  }
  if (source.sparse.isSparse) {
    const auto& sparse = source.sparse;
    if (sparse.count < 1 || static_cast<size_t>(sparse.count) > source.count ||
        sparse.indices.byteOffset < 0 || sparse.values.byteOffset < 0) {
      fail(which + " has a sparse part of " + std::to_string(sparse.count) +
           " elements, or a negative offset");
    }
    const size_t count = static_cast<size_t>(sparse.count);
    const AccessorUse sparseIndexUse{"sparse indices", TINYGLTF_TYPE_SCALAR, {}, false};
    // What passes these tests is unsigned byte, unsigned short or unsigned int, so an index cannot
    // be negative or a fraction.
    if (componentSize(sparse.indices.componentType) == 0 ||
        sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT ||
        sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_BYTE ||
        sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_SHORT) {
      fail(which + " has sparse indices of component type " +
           std::to_string(sparse.indices.componentType));
    }
    const Elements indices =
        viewElements(sparse.indices.bufferView, static_cast<uint64_t>(sparse.indices.byteOffset),
                     count, sparse.indices.componentType, 1, which + " sparse indices");
    Elements replacements =
        viewElements(sparse.values.bufferView, static_cast<uint64_t>(sparse.values.byteOffset),
                     count, source.componentType, components, which + " sparse values");
    replacements.normalized = source.normalized;
    for (size_t j = 0; j < count; ++j) {
      const double target = indices.get(j, 0);
      // The target is checked before it is used to write into values. The order of the indices is
      // not checked, and where one occurs twice the later replacement wins.
      if (target >= static_cast<double>(source.count)) {
        fail(which + " has a sparse index " + str(static_cast<uint64_t>(target)) + " past its " +
             str(source.count) + " elements");
      }
      const size_t i = static_cast<size_t>(target);
      for (int c = 0; c < components; ++c) {
        values[i * components + c] = static_cast<T>(replacements.get(j, c));
      }
    }
  }
  return values;
}

// --- Geometry ----------------------------------------------------------------------------------

bool allFinite(const std::vector<float>& values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// Gives -1 for an attribute the primitive lacks. Another negative number from the file is passed
// on as it is, and accessor() refuses it.
int attribute(const tinygltf::Primitive& primitive, const char* semantic) {
  const auto found = primitive.attributes.find(semantic);
  return found == primitive.attributes.end() ? -1 : found->second;
}

// Works in a fixed order: compare the counts, claim the memory, read the data, build the vertices.
// The result stands on its own, with indices that count from its own first vertex, and a primitive
// without indices takes its vertices in stored order, three per triangle.
ModelPrimitive Reader::readPrimitive(const tinygltf::Primitive& primitive,
                                     const std::string& what) {
  const int positionAccessor = attribute(primitive, "POSITION");
  if (positionAccessor == -1) {
    fail(what + " has no POSITION");
  }
  const size_t vertexCount = accessor(positionAccessor, kPositionUse, what).count;
  const int normalAccessor = attribute(primitive, "NORMAL");
  const int tangentAccessor = attribute(primitive, "TANGENT");
  const int texCoordAccessor = attribute(primitive, "TEXCOORD_0");
  // Every attribute has as many elements as POSITION.
  const std::pair<int, const AccessorUse*> others[] = {{normalAccessor, &kNormalUse},
                                                       {tangentAccessor, &kTangentUse},
                                                       {texCoordAccessor, &kTexCoordUse}};
  for (const auto& [index, use] : others) {
    if (index != -1 && accessor(index, *use, what).count != vertexCount) {
      fail(what + " has " + str(accessor(index, *use, what).count) + " " + use->name + " and " +
           str(vertexCount) + " POSITION elements");
    }
  }
  const size_t indexCount =
      primitive.indices >= 0 ? accessor(primitive.indices, kIndexUse, what).count : vertexCount;
  // The flat branch takes three corners at a time, so with 7 corners its last step would read past
  // the end of indices.
  if (indexCount % 3 != 0) {
    fail(what + " has " + str(indexCount) + " corners, not three per triangle");
  }
  // Without normals each triangle gets its own three vertices, with the triangle's normal.
  const bool flat = normalAccessor == -1;
  // Claimed before any element is read. An accessor without a buffer view can declare a huge count
  // with no bytes behind it, so the size of the file does not bound what reading it would
  // allocate.
  budget.claim(vertexCount, sizeof(Vertex), what + "'s vertices");
  // A cube with 8 vertices and 36 corners ends up with 36 vertices here, so the corners are
  // claimed as well.
  if (flat) {
    budget.claim(indexCount, sizeof(Vertex), what + "'s vertices of their own");
  }
  budget.claim(indexCount, sizeof(uint32_t), what + "'s indices");

  const std::vector<float> positions = readAccessor<float>(positionAccessor, kPositionUse, what);
  if (!allFinite(positions)) {
    fail(what + " has a POSITION that is not a finite number");
  }
  // Without TEXCOORD_0 all corners keep the coordinate (0, 0).
  std::vector<float> texCoords(vertexCount * 2, 0.0f);
  if (texCoordAccessor != -1) {
    texCoords = readAccessor<float>(texCoordAccessor, kTexCoordUse, what);
    if (!allFinite(texCoords)) {
      fail(what + " has a TEXCOORD_0 that is not a finite number");
    }
  }
  std::vector<uint32_t> indices;
  if (primitive.indices >= 0) {
    indices = readAccessor<uint32_t>(primitive.indices, kIndexUse, what);
    for (size_t i = 0; i < indices.size(); ++i) {
      // vertexAt reads positions and texCoords without a check of its own, so each index has to be
      // proved in range here.
      if (indices[i] >= vertexCount) {
        fail(what + " has index " + str(indices[i]) + " (at " + str(i) + ") past its " +
             str(vertexCount) + " vertices");
      }
    }
  } else {
    indices.resize(vertexCount);
    for (size_t i = 0; i < vertexCount; ++i) {
      indices[i] = static_cast<uint32_t>(i);
    }
  }

  ModelPrimitive result;
  // Fills in position and texture coordinate; the normal and the tangent frame are left to the two
  // branches below.
  auto vertexAt = [&](size_t i) {
    Vertex vertex{};
    vertex.position = {positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]};
    vertex.texCoord = {texCoords[2 * i], texCoords[2 * i + 1]};
    return vertex;
  };
  if (flat) {
    // glTF's rule for a primitive without normals: flat normals, and its tangents are not used.
    result.vertices.reserve(indexCount);
    for (size_t t = 0; t < indexCount; t += 3) {
      Vertex corners[3] = {vertexAt(indices[t]), vertexAt(indices[t + 1]),
                           vertexAt(indices[t + 2])};
      const glm::dvec3 p0(corners[0].position);
      // Taken in double because small triangles would be lost in float: edges of 1e-15 give a
      // cross product near 1e-30, and its square, needed for the length, underflows. The corner
      // order sets the direction: (0,0,0), (1,0,0), (0,1,0) gives the normal (0,0,1).
      const glm::dvec3 cross =
          glm::cross(glm::dvec3(corners[1].position) - p0, glm::dvec3(corners[2].position) - p0);
      const double length = glm::length(cross);
      // A triangle without area covers no pixel; any unit normal will do.
      const glm::vec3 normal =
          length > 0.0 && std::isfinite(length) ? glm::vec3(cross / length) : glm::vec3(0, 0, 1);
      for (Vertex& corner : corners) {
        corner.normal = normal;
        buildReferenceTangentFrame(corner);
        result.vertices.push_back(corner);
      }
    }
    result.indices.resize(indexCount);
    // The vertices were pushed corner by corner, so corner i is vertex i and no two triangles
    // share one.
    for (size_t i = 0; i < indexCount; ++i) {
      result.indices[i] = static_cast<uint32_t>(i);
    }
  } else {
    const std::vector<float> normals = readAccessor<float>(normalAccessor, kNormalUse, what);
    if (!allFinite(normals)) {
      fail(what + " has a NORMAL that is not a finite number");
    }
    std::vector<float> tangents;
    if (tangentAccessor != -1) {
      tangents = readAccessor<float>(tangentAccessor, kTangentUse, what);
      if (!allFinite(tangents)) {
        fail(what + " has a TANGENT that is not a finite number");
      }
    }
    result.vertices.resize(vertexCount);
    for (size_t i = 0; i < vertexCount; ++i) {
      Vertex& vertex = result.vertices[i];
      vertex = vertexAt(i);
      vertex.normal = {normals[3 * i], normals[3 * i + 1], normals[3 * i + 2]};
      if (tangents.empty()) {
        buildReferenceTangentFrame(vertex);
        continue;
      }
      vertex.tangent = {tangents[4 * i], tangents[4 * i + 1], tangents[4 * i + 2]};
      // The fourth number of a tangent holds the sign of the bitangent, which mirrored texture
      // coordinates turn round. The normal (0,0,1) and tangent (1,0,0) have the cross product
      // (0,1,0), and a sign of -1 makes it (0,-1,0).
      vertex.bitangent = glm::cross(vertex.normal, vertex.tangent) * tangents[4 * i + 3];
      // Finite inputs are not enough: two components of 1e20 multiply to 1e40, beyond the largest
      // float of about 3.4e38.
      if (!std::isfinite(vertex.bitangent.x) || !std::isfinite(vertex.bitangent.y) ||
          !std::isfinite(vertex.bitangent.z)) {
        fail(what + " has a NORMAL and TANGENT whose cross product is not a finite number");
      }
    }
    result.indices = std::move(indices);
  }
  // Materials are read from here, so one that no placed primitive uses is neither converted nor
  // checked, and its images are not decoded.
  result.material = primitive.material == -1 ? -1 : material(primitive.material);
  return result;
}

// Reads a mesh when the first node asks for it; later nodes get the same list, and so share its
// primitives. The caller must have checked the index. The returned reference stays valid while
// more meshes are added, since std::map does not move its elements.
const std::vector<uint32_t>& Reader::meshPrimitives(int mesh) {
  if (const auto found = primitivesOfMesh.find(mesh); found != primitivesOfMesh.end()) {
    return found->second;
  }
  std::vector<uint32_t> read;
  const tinygltf::Mesh& source = model.meshes[static_cast<size_t>(mesh)];
  for (size_t p = 0; p < source.primitives.size(); ++p) {
    const tinygltf::Primitive& primitive = source.primitives[p];
    const std::string what = "mesh " + std::to_string(mesh) + " primitive " + std::to_string(p);
    // Skipped before its accessors are looked at, so points or lines with odd data do not stop the
    // model from loading.
    if (primitive.mode != TINYGLTF_MODE_TRIANGLES) {
      notice(what + " is not triangles (mode " + std::to_string(primitive.mode) + "), left out");
      continue;
    }
    // The size before the push is the index that the new primitive gets.
    read.push_back(static_cast<uint32_t>(out.primitives.size()));
    out.primitives.push_back(readPrimitive(primitive, what));
  }
  return primitivesOfMesh.emplace(mesh, std::move(read)).first->second;
}

// --- Nodes -------------------------------------------------------------------------------------

glm::dmat4 localMatrix(const tinygltf::Node& node, const std::string& what) {
  // A matrix takes precedence: translation, rotation and scale are then not looked at.
  if (!node.matrix.empty()) {
    if (node.matrix.size() != 16) {
      fail(what + " has a matrix of " + str(node.matrix.size()) + " numbers, not 16");
    }
    return glm::make_mat4(node.matrix.data()); // both column by column
  }
  // An empty list means that the node lacks the property, which is fine. Any other size has to be
  // exact, because the code below reads three or four numbers without checking.
  auto checkSize = [&](const std::vector<double>& values, size_t size, const char* property) {
    if (!values.empty() && values.size() != size) {
      fail(what + " has a " + property + " of " + str(values.size()) + " numbers, not " +
           str(size));
    }
  };
  checkSize(node.translation, 3, "translation");
  checkSize(node.rotation, 4, "rotation");
  checkSize(node.scale, 3, "scale");
  glm::dmat4 matrix(1.0);
  // Each step multiplies on the right, so the result is T * R * S and a point is scaled first,
  // then turned, then moved. With a scale of 2 and a translation of (1,0,0), the point (3,0,0)
  // goes to (7,0,0).
  if (!node.translation.empty()) {
    matrix = glm::translate(matrix, glm::make_vec3(node.translation.data()));
  }
  if (!node.rotation.empty()) {
    // glTF stores x, y, z, w.
    const glm::dquat rotation(node.rotation[3], node.rotation[0], node.rotation[1],
                              node.rotation[2]);
    const double length = glm::length(rotation);
    // Written as a negation so that NaN fails too. The division that follows is needed because
    // mat4_cast yields a pure rotation only for a unit quaternion; one of length 2 would distort
    // the mesh.
    if (!(length > 0.0) || !std::isfinite(length)) {
      fail(what + " has a rotation that is no quaternion");
    }
    matrix *= glm::mat4_cast(rotation / length);
  }
  if (!node.scale.empty()) {
    matrix = glm::scale(matrix, glm::make_vec3(node.scale.data()));
  }
  return matrix;
}

// Places a node and then its children, with parent the product of the matrices above it; the roots
// come in at depth 1. The depth limit bounds the recursion, and the placed flags let each node
// through once, so the walk ends even when the file's nodes form a ring.
void Reader::placeNode(int index, const glm::dmat4& parent, size_t depth) {
  const std::string what = "node " + std::to_string(index);
  if (index < 0 || static_cast<size_t>(index) >= model.nodes.size()) {
    fail("the scene names " + what + ", which does not exist");
  }
  if (depth > kMaxNodeDepth) {
    fail("the node hierarchy is deeper than " + str(kMaxNodeDepth) + " levels");
  }
  if (placed[static_cast<size_t>(index)]) {
    fail(what + " is reached twice: the node hierarchy has a cycle or a node with two parents");
  }
  // Set before the children are visited, so that a descendant that names this node again is
  // caught.
  placed[static_cast<size_t>(index)] = true;
  const tinygltf::Node& node = model.nodes[static_cast<size_t>(index)];
  const glm::dmat4 world = parent * localMatrix(node, what);
  if (node.mesh != -1) {
    if (node.mesh < 0 || static_cast<size_t>(node.mesh) >= model.meshes.size()) {
      fail(what + " names mesh " + std::to_string(node.mesh) + ", which does not exist");
    }
    // The product is kept in double on the way down, so rounding does not build up over the
    // levels. Only the finished matrix is narrowed, and it is tested afterwards because narrowing
    // can itself overflow.
    const glm::mat4 transform(world);
    for (int column = 0; column < 4; ++column) {
      for (int row = 0; row < 4; ++row) {
        if (!std::isfinite(transform[column][row])) {
          fail(what + " has a transform that is not finite in single precision");
        }
      }
    }
    // A mesh used by several nodes is stored once and gets one instance per node and primitive.
    const std::vector<uint32_t>& primitives = meshPrimitives(node.mesh);
    budget.claim(primitives.size(), sizeof(ModelInstance), what + "'s placed primitives");
    for (uint32_t primitive : primitives) {
      out.instances.push_back({primitive, transform});
    }
  }
  for (int child : node.children) {
    placeNode(child, world, depth + 1);
  }
}

// --- Materials and images ----------------------------------------------------------------------

float finiteFloat(double value, const std::string& what) {
  const float converted = static_cast<float>(value);
  if (!std::isfinite(converted)) {
    fail(what + " is not a finite number");
  }
  return converted;
}

// Returns the place in out.materials, which follows the order of first use: material 5 gets 0 if
// it is reached first. Errors in the factors are thrown before anything is stored, so the list
// holds finished materials.
int Reader::material(int index) {
  if (const auto found = materials.find(index); found != materials.end()) {
    return found->second;
  }
  const std::string what = "material " + std::to_string(index);
  if (index < 0 || static_cast<size_t>(index) >= model.materials.size()) {
    fail("a primitive names " + what + ", which does not exist");
  }
  const tinygltf::Material& source = model.materials[static_cast<size_t>(index)];
  const tinygltf::PbrMetallicRoughness& pbr = source.pbrMetallicRoughness;
  ModelMaterial result;
  if (pbr.baseColorFactor.size() != 4) {
    fail(what + " has a baseColorFactor of " + str(pbr.baseColorFactor.size()) + " numbers, not 4");
  }
  for (int i = 0; i < 4; ++i) {
    result.baseColorFactor[i] = finiteFloat(pbr.baseColorFactor[i], what + "'s baseColorFactor");
  }
  result.metallicFactor = finiteFloat(pbr.metallicFactor, what + "'s metallicFactor");
  result.roughnessFactor = finiteFloat(pbr.roughnessFactor, what + "'s roughnessFactor");
  result.normalScale = finiteFloat(source.normalTexture.scale, what + "'s normal texture scale");
  result.baseColorTexture =
      texture(pbr.baseColorTexture.index, pbr.baseColorTexture.texCoord, index, "base colour");
  result.metallicRoughnessTexture =
      texture(pbr.metallicRoughnessTexture.index, pbr.metallicRoughnessTexture.texCoord, index,
              "metallic-roughness");
  result.normalTexture =
      texture(source.normalTexture.index, source.normalTexture.texCoord, index, "normal");
  // The texture calls above may add images but no materials, so the size is still this material's
  // index.
  const int read = static_cast<int>(out.materials.size());
  out.materials.push_back(result);
  materials.emplace(index, read);
  return read;
}

// Leads from a material's slot to an index in out.images. The result is -1 when the slot is empty
// or its texture is left out, the latter with a notice; an index that does not exist is an error.
// As material() remembers its results, such a notice appears once per material and slot, not once
// per primitive.
int Reader::texture(int index, int texCoord, int materialIndex, const char* slot) {
  if (index == -1) {
    return -1;
  }
  const std::string what = "material " + std::to_string(materialIndex) + "'s " + slot + " texture";
  if (index < 0 || static_cast<size_t>(index) >= model.textures.size()) {
    fail(what + " is texture " + std::to_string(index) + ", which does not exist");
  }
  if (texCoord != 0) {
    notice(what + " uses TEXCOORD_" + std::to_string(texCoord) +
           ", left out (only TEXCOORD_0 is read)");
    return -1;
  }
  const int source = model.textures[static_cast<size_t>(index)].source;
  // A texture can name its image through an extension alone, for formats outside core glTF; source
  // then stays -1 and the material goes on without it.
  if (source == -1) {
    notice(what + " (texture " + std::to_string(index) + ") has no image in a format read here, " +
           "left out");
    return -1;
  }
  if (source < 0 || static_cast<size_t>(source) >= images.size()) {
    fail("texture " + std::to_string(index) + " names image " + std::to_string(source) +
         ", which does not exist");
  }
  return image(source);
}

// Decodes an image on first use into four 8-bit channels and remembers its place, so materials
// that name the same image share one copy. If an entry has both a bufferView and a uri, the
// bufferView wins. The index must have been checked, as texture() does.
int Reader::image(int index) {
  if (const auto found = imagesRead.find(index); found != imagesRead.end()) {
    return found->second;
  }
  const std::string what = "image " + std::to_string(index);
  const json& entry = images[static_cast<size_t>(index)];
  if (!entry.is_object()) {
    fail(what + " is not a JSON object");
  }
  ModelImage result;
  // Stands for images that have no file of their own: image 2 of "a.glb" is "a.glb#image2". For an
  // image in a file, files.read puts the path in its place.
  result.name = name + "#image" + std::to_string(index);
  // Keeps the data alive when it comes from a uri; encoded points either into this or into one of
  // the model's buffers, so it has to last until the decoding is done.
  std::vector<unsigned char> bytes;
  const unsigned char* encoded = nullptr;
  size_t encodedSize = 0;
  if (const auto view = entry.find("bufferView"); view != entry.end()) {
    // The range is checked at 64 bits before the value is narrowed to int; otherwise 4294967296
    // could turn into the valid-looking index 0.
    if (!view->is_number_integer() || view->get<int64_t>() < 0 || view->get<int64_t>() > INT_MAX) {
      fail(what + " has a bufferView that is no index");
    }
    std::tie(encoded, encodedSize) = viewBytes(view->get<int>(), what);
  } else if (const auto uri = entry.find("uri"); uri != entry.end() && uri->is_string()) {
    const std::string text = uri->get<std::string>();
    if (tinygltf::IsDataURI(text)) {
      std::string mimeType;
      if (!tinygltf::DecodeDataURI(&bytes, mimeType, text, 0, false)) {
        fail(what + " has a data URI that does not decode");
      }
    } else {
      bytes = files.read(text, what, kMaxGltfFileBytes, &result.name);
    }
    encoded = bytes.data();
    encodedSize = bytes.size();
  } else {
    fail(what + " has neither a uri nor a bufferView");
  }
  // stb_image takes the length as an int, so a larger one could not be passed on unchanged.
  if (encodedSize == 0 || encodedSize > static_cast<size_t>(INT_MAX)) {
    fail(what + " (" + result.name + ") is " + str(encodedSize) + " bytes long");
  }
  // The header's size is checked before anything is decoded.
  int width = 0;
  int height = 0;
  int channels = 0;
  const int size = static_cast<int>(encodedSize);
  const bool sized = stbi_info_from_memory(encoded, size, &width, &height, &channels) != 0;
  if (sized) {
    checkTextureSize(result.name, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                     kMaxTextureDimension);
    // The decoder is asked for four channels whatever the file has, so a texel costs 4 bytes: 1024
    // x 1024 texels claim 4 MiB. The product is formed at 64 bits so that it cannot overflow int.
    budget.claim(uint64_t(width) * uint64_t(height), 4, what + "'s texels");
  }
  // The deleter hands the texels back to stb_image even when a check below throws. channels
  // receives the file's own count, not the four that are returned.
  const std::unique_ptr<unsigned char, void (*)(void*)> texels(
      stbi_load_from_memory(encoded, size, &width, &height, &channels, STBI_rgb_alpha),
      stbi_image_free);
  if (!texels) {
    fail(what + " (" + result.name + ") does not decode: " + stbi_failure_reason());
  }
  result.width = static_cast<uint32_t>(width);
  result.height = static_cast<uint32_t>(height);
  checkTextureSize(result.name, result.width, result.height, kMaxTextureDimension);
  // Claimed here only if the header gave no size before decoding, so that no image is counted
  // twice.
  if (!sized) {
    budget.claim(uint64_t(width) * uint64_t(height), 4, what + "'s texels");
  }
  result.rgba.assign(texels.get(), texels.get() + size_t(result.width) * result.height * 4);
  const int read = static_cast<int>(out.images.size());
  out.images.push_back(std::move(result));
  imagesRead.emplace(index, read);
  return read;
}

// --- The whole file ----------------------------------------------------------------------------

ModelFile Reader::read() {
  // Features that are not read lead to a notice and not to an error, so the rest of the model
  // still loads.
  if (!model.animations.empty()) {
    notice("animations left out, the rest pose is drawn");
  }
  if (!model.skins.empty()) {
    notice("skins left out, skinned meshes are drawn as stored");
  }
  const bool morphTargets = std::any_of(model.meshes.begin(), model.meshes.end(), [](auto& mesh) {
    return std::any_of(mesh.primitives.begin(), mesh.primitives.end(),
                       [](auto& primitive) { return !primitive.targets.empty(); });
  });
  if (morphTargets) {
    notice("morph targets left out, the base shapes are drawn");
  }
  if (!model.cameras.empty()) {
    notice("cameras left out");
  }
  // Lights count if the parser collected some or if the file merely lists the extension.
  const bool lights =
      !model.lights.empty() || std::count(model.extensionsUsed.begin(), model.extensionsUsed.end(),
                                          "KHR_lights_punctual") > 0;
  if (lights) {
    notice("lights (KHR_lights_punctual) left out");
  }

  std::vector<int> roots;
  // The named default scene comes first, then the first scene in the file; without scenes the
  // roots are worked out from the nodes.
  if (model.defaultScene != -1) {
    if (model.defaultScene < 0 || static_cast<size_t>(model.defaultScene) >= model.scenes.size()) {
      fail("scene " + std::to_string(model.defaultScene) + " does not exist");
    }
    roots = model.scenes[static_cast<size_t>(model.defaultScene)].nodes;
  } else if (!model.scenes.empty()) {
    roots = model.scenes[0].nodes;
  } else {
    // No scene: every node that is no node's child is a root.
    std::vector<bool> child(model.nodes.size(), false);
    for (const tinygltf::Node& node : model.nodes) {
      for (int index : node.children) {
        // The test keeps the write inside child. A bad index is passed over at this point, and
        // placeNode reports it when it reaches the parent.
        if (index >= 0 && static_cast<size_t>(index) < child.size()) {
          child[static_cast<size_t>(index)] = true;
        }
      }
    }
    for (size_t i = 0; i < child.size(); ++i) {
      if (!child[i]) {
        roots.push_back(static_cast<int>(i));
      }
    }
  }
  // Has to be sized before the first placeNode, which indexes it. The flags are shared by all
  // roots, so a node that hangs under two of them is caught.
  placed.assign(model.nodes.size(), false);
  for (int root : roots) {
    placeNode(root, glm::dmat4(1.0), 1);
  }
  // Several files end here: one whose meshes hold nothing but lines or points, one whose nodes
  // have no mesh, and one without scenes whose nodes form a ring and so leave no root.
  if (out.instances.empty()) {
    fail("the default scene places no triangles");
  }
  // out is a member, so without std::move the return would copy all vertices and texels.
  return std::move(out);
}

} // namespace

// Runs from raw bytes to finished model. The JSON is parsed and edited here first, then written
// out again for tinygltf, and the Reader works on tinygltf's result together with the images kept
// back. data must stay valid during the call, because the container's views point into it.
ModelFile parseGltf(const unsigned char* data, size_t size, const std::string& name,
                    const std::string& baseDirectory, const std::string& sceneDirectory) {
  try {
    const Container container = splitContainer(data, size);
    json root;
    try {
      std::istringstream text{std::string(container.jsonText)};
      root = parseWithNestingLimit(text, "its JSON is ");
    } catch (const json::exception& e) {
      fail(std::string("its JSON does not parse: ") + e.what());
    }
    if (!root.is_object()) {
      fail("not a glTF file: its JSON is not an object");
    }
    const auto asset = root.find("asset");
    if (asset == root.end() || !asset->is_object() || !asset->contains("version") ||
        !(*asset)["version"].is_string()) {
      fail("not a glTF file: it has no asset version");
    }
    const std::string version = (*asset)["version"].get<std::string>();
    // Tests for the prefix with its dot, so "2.0" and "2.1" pass while "20.0" does not.
    if (version.rfind("2.", 0) != 0) {
      fail("glTF version " + version + ", only 2.x is read");
    }
    // A file that requires an extension cannot be shown correctly without it, so it is refused.
    // Extensions that are listed only as used do not stop the reading.
    if (const auto required = root.find("extensionsRequired");
        required != root.end() && required->is_array() && !required->empty()) {
      std::string names;
      for (const json& extension : *required) {
        names += (names.empty() ? "" : ", ") +
                 (extension.is_string() ? extension.get<std::string>() : extension.dump());
      }
      fail("needs the extension" + std::string(required->size() > 1 ? "s " : " ") + names +
           ", which this program does not support");
    }

    FileAccess files;
    std::error_code error;
    files.baseDirectory = baseDirectory.empty() ? fs::path(".") : fs::path(baseDirectory);
    // Resolved in the same way as the files in FileAccess::read, links included, because the two
    // paths are compared component by component.
    files.sceneRoot =
        fs::weakly_canonical(fs::absolute(sceneDirectory.empty() ? "." : sceneDirectory), error);
    if (error) {
      fail("its scene directory " + sceneDirectory + " cannot be resolved: " + error.message());
    }
    // A trailing slash leaves an empty last component that matches nothing in a file's path. The
    // root directory itself has no filename either, but it is left as it is.
    if (files.sceneRoot.filename().empty() && files.sceneRoot != files.sceneRoot.root_path()) {
      files.sceneRoot = files.sceneRoot.parent_path(); // "scene/" is "scene"
    }

    // Every buffer is read through the callbacks below, the images by the reader itself.
    BufferFiles buffers;
    buffers.files = &files;
    buffers.container = &container;
    if (const auto list = root.find("buffers"); list != root.end() && list->is_array()) {
      // Adds one source per entry in the order of the JSON, so the number in a token is the index
      // into sources and the glTF buffer index at once.
      for (size_t i = 0; i < list->size(); ++i) {
        json& buffer = (*list)[i];
        if (!buffer.is_object()) {
          break; // the parser says what is wrong
        }
        BufferSource source;
        const auto length = buffer.find("byteLength");
        if (length != buffer.end() && length->is_number_unsigned()) {
          source.byteLength = length->get<uint64_t>();
          if (source.byteLength == 0) {
            fail("buffer " + str(i) + " is empty");
          }
        }
        const auto uri = buffer.find("uri");
        // In a .glb, the first buffer alone may lack a URI; it then means the binary chunk.
        if (uri == buffer.end() && container.binary && i == 0) {
          source.kind = BufferSource::Kind::BinaryChunk;
        } else if (uri == buffer.end() || !uri->is_string()) {
          fail("buffer " + str(i) + " has no uri");
        } else {
          source.uri = uri->get<std::string>();
          source.kind = tinygltf::IsDataURI(source.uri) ? BufferSource::Kind::DataUri
                                                        : BufferSource::Kind::File;
        }
        // The binary chunk gets a token too: the parser is given JSON text only and would not find
        // the chunk by itself.
        buffer["uri"] = kBufferToken + str(i);
        buffers.sources.push_back(std::move(source));
      }
    }
    // The images are taken out of the document so that the parser neither loads nor decodes them.
    // Reader::image does that later, for images in use, with the size checks and the memory budget
    // applied.
    json images = json::array();
    if (const auto list = root.find("images"); list != root.end()) {
      if (!list->is_array()) {
        fail("its images are not a JSON array");
      }
      images = std::move(*list);
      root.erase(list);
    }

    // The edited document goes to the parser as text. Its length is passed as an unsigned int, so
    // a longer text has to be refused and not cut.
    const std::string text = root.dump();
    if (text.size() > std::numeric_limits<unsigned int>::max()) {
      fail("its JSON is too long");
    }
    tinygltf::TinyGLTF parser;
    // The parser keeps a plain pointer to buffers, which in turn points to files and container;
    // the three must live until loading is done.
    parser.SetFsCallbacks({&tokenExists, &pathAsIs, &readBuffer, &writeNothing, &buffers});
    tinygltf::Model model;
    std::string errors;
    std::string warnings;
    if (!parser.LoadASCIIFromString(&model, &errors, &warnings, text.data(),
                                    static_cast<unsigned int>(text.size()), "")) {
      fail(parserMessage(errors));
    }
    return Reader(model, images, name, files).read();
  } catch (const std::exception& e) {
    // Whatever kind of exception came up, callers see a std::runtime_error that starts with the
    // model's name.
    throw std::runtime_error(name + ": " + e.what());
  }
}

// Checks the type and size before it allocates, then reads the whole file. Relative URIs in the
// model start from the file's own directory. The messages here add the path themselves, as they do
// not pass through parseGltf.
ModelFile readGltfFile(const std::string& path, const std::string& sceneDirectory) {
  std::error_code error;
  const fs::file_type type = fs::status(path, error).type();
  if (type == fs::file_type::not_found) {
    throw std::runtime_error(path + ": no such model file");
  }
  if (type != fs::file_type::regular) {
    throw std::runtime_error(path + ": not a regular file");
  }
  const uint64_t size = fs::file_size(path, error);
  // On failure file_size returns the largest possible value, so the message below tests error
  // first to give the real cause and not a wrong remark about size.
  if (error || size > kMaxGltfFileBytes) {
    throw std::runtime_error(path + ": " +
                             (error ? error.message() : "larger than a model file may be"));
  }
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  std::ifstream file(path, std::ios::binary);
  if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    throw std::runtime_error(path + ": cannot be read");
  }
  return parseGltf(bytes.data(), bytes.size(), path, fs::path(path).parent_path().string(),
                   sceneDirectory);
}
