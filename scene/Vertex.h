#pragma once

#include <cstddef>
#include <functional>

#include <glm/glm.hpp>
#include <glm/gtx/hash.hpp>

// One interleaved model vertex, 80 bytes. Every member starts on a 16-byte boundary so the
// vertex-input offsets of the pipelines are 0, 16, 32, 48 and 64; the padding is never read.
struct Vertex {
  alignas(16) glm::vec3 position;
  alignas(16) glm::vec2 texCoord;
  alignas(16) glm::vec3 tangent;
  alignas(16) glm::vec3 bitangent;
  alignas(16) glm::vec3 normal;

  // Tangent and bitangent are functions of the normal, so they take no part.
  bool operator==(const Vertex& other) const {
    return position == other.position && texCoord == other.texCoord && normal == other.normal;
  }
};

static_assert(sizeof(Vertex) == 80);
static_assert(offsetof(Vertex, position) == 0);
static_assert(offsetof(Vertex, texCoord) == 16);
static_assert(offsetof(Vertex, tangent) == 32);
static_assert(offsetof(Vertex, bitangent) == 48);
static_assert(offsetof(Vertex, normal) == 64);

template <> struct std::hash<Vertex> {
  std::size_t operator()(const Vertex& vertex) const {
    const std::size_t position = std::hash<glm::vec3>()(vertex.position);
    const std::size_t texCoord = std::hash<glm::vec2>()(vertex.texCoord);
    const std::size_t tangent = std::hash<glm::vec3>()(vertex.tangent);
    const std::size_t bitangent = std::hash<glm::vec3>()(vertex.bitangent);
    const std::size_t normal = std::hash<glm::vec3>()(vertex.normal);
    return ((((position ^ (texCoord << 1)) >> 1) ^ (tangent << 1)) >> 1) ^ (bitangent << 1) ^
           (normal << 1);
  }
};
