/*
 * Fills a mesh from an OBJ file or from ready arrays, grows its bounding box, and uploads, draws
 * and releases its two buffers. The constructors load only CPU data, so createBuffers must come
 * before draw. The arrays stay after the upload and draw takes its index count from them, so
 * indices must keep its length.
 */
#include "scene/Mesh.h"

#include "scene/ObjLoader.h"

#include <utility>

Mesh::Mesh(DeviceContext& context, const std::string& path)
    : Mesh(context, std::vector<Vertex>{}, std::vector<uint32_t>{}) {
  // The delegated constructor saw empty arrays, so the box first grows here, from the loaded
  // vertices.
  MeshData data = loadObjMesh(path);
  vertices = std::move(data.vertices);
  indices = std::move(data.indices);
  for (const Vertex& vertex : vertices) {
    bounds.add(vertex.position);
  }
}

Mesh::Mesh(DeviceContext& context, std::vector<Vertex> vertices, std::vector<uint32_t> indices)
    : vertices(std::move(vertices)), indices(std::move(indices)), context(context),
      vertexBuffer(&context), indexBuffer(&context) {
  // The this-> matters: the parameter of the same name has been moved from, and looping over it
  // would leave the box empty.
  for (const Vertex& vertex : this->vertices) {
    bounds.add(vertex.position);
  }
}

void Mesh::setName(const std::string& name) const {
  vertexBuffer.setName(name + " vertex buffer");
  indexBuffer.setName(name + " index buffer");
}

// context is declared before the buffers, so it is already bound when the replacement buffers take
// its address.
Mesh::Mesh(Mesh&& other) noexcept
    : vertices(std::exchange(other.vertices, {})), indices(std::exchange(other.indices, {})),
      bounds(std::exchange(other.bounds, {})), context(other.context),
      vertexBuffer(std::exchange(other.vertexBuffer, Buffer(&context))),
      indexBuffer(std::exchange(other.indexBuffer, Buffer(&context))) {}

void Mesh::createBuffers() {
  vertexBuffer.init(vertices.data(), static_cast<VkDeviceSize>(vertices.size()) * sizeof(Vertex),
                    VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
  indexBuffer.init(indices.data(), static_cast<VkDeviceSize>(indices.size()) * sizeof(uint32_t),
                   VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
}

void Mesh::draw(VkCommandBuffer commandBuffer) const {
  drawIndexed(commandBuffer, vertexBuffer, indexBuffer, static_cast<uint32_t>(indices.size()));
}

void Mesh::destroy() {
  indexBuffer.destroy();
  vertexBuffer.destroy();
}
