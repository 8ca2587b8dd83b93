/*
 * Writes a one-quad OBJ file, loads it as a mesh and moves that mesh twice, once before its Vulkan
 * buffers exist and once after. Between the moves it checks the array counts, the buffer sizes and
 * usages, and the bytes in device memory.
 */
#include "scene/Mesh.h"
#include "tests/gpu/GpuTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

namespace {

class MeshTest : public GpuTest {};

// Compares the bytes of memory bound to a buffer with the expected bytes, through a mapping:
// mesh buffers have no transfer-source usage, and the software driver's memory is host-visible.
void expectMemoryHolds(const DeviceContext& context, VkDeviceMemory memory, const void* expected,
                       size_t size) {
  void* mapped = nullptr;
  // A failed assertion returns from this helper only; the calling test carries on.
  ASSERT_EQ(vkMapMemory(context.device, memory, 0, size, 0, &mapped), VK_SUCCESS);
  std::vector<uint8_t> actual(size);
  std::memcpy(actual.data(), mapped, size);
  vkUnmapMemory(context.device, memory);
  const auto* bytes = static_cast<const uint8_t*>(expected);
  EXPECT_EQ(actual, std::vector<uint8_t>(bytes, bytes + size));
}

TEST_F(MeshTest, BuffersHoldTheVertexAndIndexArraysAndMoveWithTheMesh) {
  const auto& memory = context().selectedPhysicalDevice().memoryProperties;
  // One device-local type that the host cannot map is enough to skip, since the test does not
  // check which type the mesh's memory came from.
  for (uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
    if ((memory.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) != 0 &&
        (memory.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) == 0) {
      GTEST_SKIP() << "device-local memory is not host-visible on this device";
    }
  }

  const std::string path = scratchDir() + "/quad.obj";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // mesh reads it.
  std::ofstream(path) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                         "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                         "vn 0 0 1\n"
                         "f 1/1/1 2/2/1 3/3/1 4/4/1\n";
  Mesh loaded(context(), path);
  Mesh mesh(std::move(loaded));
  EXPECT_TRUE(loaded.vertices.empty());
  EXPECT_TRUE(loaded.indices.empty());
  // Four distinct corners give 4 vertices; the face becomes two triangles sharing two of them,
  // hence 6 indices.
  ASSERT_EQ(mesh.vertices.size(), 4u);
  ASSERT_EQ(mesh.indices.size(), 6u);
  EXPECT_EQ(mesh.vertexBuffer.buffer, VK_NULL_HANDLE);

  mesh.createBuffers();
  // The literal 80 pins the vertex stride, 320 bytes in total, so a changed Vertex layout fails
  // here.
  EXPECT_EQ(mesh.vertexBuffer.size, 4u * 80u);
  EXPECT_EQ(mesh.indexBuffer.size, 6u * 4u);
  EXPECT_EQ(mesh.vertexBuffer.usage,
            static_cast<VkBufferUsageFlags>(VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));
  EXPECT_EQ(mesh.indexBuffer.usage,
            static_cast<VkBufferUsageFlags>(VK_BUFFER_USAGE_INDEX_BUFFER_BIT));
  expectMemoryHolds(context(), mesh.vertexBuffer.memory, mesh.vertices.data(),
                    mesh.vertices.size() * sizeof(Vertex));
  expectMemoryHolds(context(), mesh.indexBuffer.memory, mesh.indices.data(),
                    mesh.indices.size() * sizeof(uint32_t));

  Mesh moved(std::move(mesh));
  // The source must give up its handles, or both meshes would release the same buffers.
  EXPECT_EQ(mesh.vertexBuffer.buffer, VK_NULL_HANDLE);
  EXPECT_EQ(mesh.indexBuffer.buffer, VK_NULL_HANDLE);
  EXPECT_NE(moved.vertexBuffer.buffer, VK_NULL_HANDLE);
  mesh.destroy(); // nothing left to release
  moved.destroy();
  EXPECT_EQ(moved.vertexBuffer.buffer, VK_NULL_HANDLE);
  EXPECT_EQ(moved.indexBuffer.buffer, VK_NULL_HANDLE);
}

} // namespace
