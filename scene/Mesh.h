#pragma once

#include "resources/Buffer.h"
#include "scene/Bounds.h"
#include "scene/Vertex.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <vector>

class DeviceContext;

// The geometry of one model (an OBJ file, or a primitive of a glTF file) and its two
// device-local buffers. Movable, never copied; the buffers are released only by destroy.
class Mesh {
public:
  // Reads the OBJ model; creates no GPU object.
  Mesh(DeviceContext& context, const std::string& path);
  // Takes geometry already read; creates no GPU object.
  Mesh(DeviceContext& context, std::vector<Vertex> vertices, std::vector<uint32_t> indices);
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;
  // Leaves the source with empty arrays and null buffer handles.
  Mesh(Mesh&& other) noexcept;

  void createBuffers();
  // Names both buffers after name.
  void setName(const std::string& name) const;
  // Binds both buffers and draws every index; pipeline and descriptor set are bound already.
  void draw(VkCommandBuffer commandBuffer) const;
  void destroy();

  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;
  // The box of the vertices, in the model's own space.
  Bounds bounds;
  DeviceContext& context;
  Buffer vertexBuffer;
  Buffer indexBuffer;
};
