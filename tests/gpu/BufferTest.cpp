/*
 * Uploads bytes into GPU buffers and checks the contents, recorded fields and error messages that
 * come back. The tests share the device behind context(), and each makes and destroys its own
 * buffers. Data goes from a host vector through init to the device and returns through readBuffer.
 * The refusal tests compare the exact exception text, so rewording a message in the buffer code
 * breaks them.
 */
#include "resources/Buffer.h"
#include "tests/gpu/GpuTest.h"
#include "tests/gpu/ResourceReadback.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class BufferTest : public GpuTest {};

struct UploadCase {
  const char* name;
  VkBufferUsageFlags usage;
  // In bytes. 1001 is deliberately no multiple of four, so a copy that rounds its size shows up.
  VkDeviceSize size;
};

TEST_F(BufferTest, StagedUploadReadsBackTheSourceBytes) {
  const UploadCase cases[] = {
      {"one word vertex", VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, 4},
      {"odd-sized index", VK_BUFFER_USAGE_INDEX_BUFFER_BIT, 1001},
      {"particle-sized storage and vertex",
       VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, 2'176'000},
  };
  for (const UploadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> source(static_cast<size_t>(c.size));
    for (size_t i = 0; i < source.size(); ++i) {
      // The pattern repeats after 251 bytes, a prime, so a block landing at a wrong power-of-two
      // offset does not match by chance. It starts 7, 38, 69, and byte 8 wraps: 255 % 251 = 4.
      source[i] = static_cast<uint8_t>((i * 31 + 7) % 251);
    }
    // Reading back needs the transfer-source bit; the upload itself adds only transfer-destination.
    const VkBufferUsageFlags usage = c.usage | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    Buffer buffer(&context());
    buffer.init(source.data(), c.size, usage);
    std::vector<uint8_t> copy = source;
    source.assign(source.size(), 0); // the caller may release its bytes once init returns

    EXPECT_EQ(buffer.size, c.size);
    EXPECT_EQ(buffer.usage, usage);
    EXPECT_EQ(readBuffer(context(), buffer.buffer, c.size), copy);
    buffer.destroy();
  }
}

TEST_F(BufferTest, InitRejectsUniformUsageBeforeCreatingAnything) {
  const VkBufferUsageFlags usages[] = {
      VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
      VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
  };
  const uint8_t bytes[64] = {};
  for (VkBufferUsageFlags usage : usages) {
    SCOPED_TRACE(usage);
    Buffer buffer(&context());
    try {
      buffer.init(bytes, sizeof(bytes), usage);
      // FAIL returns from the whole test, so the checks below run only after the exception.
      FAIL() << "init accepted a uniform usage";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()),
                "Init overload does not support uniform buffer creation. Use ");
    }
    // The handles stay null, yet size and usage already hold the requested values: init records
    // them before it refuses the usage.
    EXPECT_EQ(buffer.buffer, VK_NULL_HANDLE);
    EXPECT_EQ(buffer.memory, VK_NULL_HANDLE);
    EXPECT_EQ(buffer.size, sizeof(bytes));
    EXPECT_EQ(buffer.usage, usage);
    buffer.destroy();
  }
}

TEST_F(BufferTest, DescriptorInfoOnlyForUniformAndStorageBuffers) {
  // 100 bytes: the allocation is rounded up, the descriptor range must not be.
  const VkDeviceSize size = 100;
  const std::vector<uint8_t> bytes(size, 1);

  Buffer uniform(&context());
  void* mapped = nullptr;
  uniform.initUniform(&mapped, size);
  Buffer storage(&context());
  storage.init(bytes.data(), size, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
  Buffer vertex(&context());
  vertex.init(bytes.data(), size, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
  Buffer index(&context());
  index.init(bytes.data(), size, VK_BUFFER_USAGE_INDEX_BUFFER_BIT);

  EXPECT_NE(mapped, nullptr);
  EXPECT_EQ(uniform.usage, static_cast<VkBufferUsageFlags>(VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT));
  // The range must be the 100 bytes asked for, since a shader takes the length of a runtime array
  // from it.
  for (const Buffer* buffer : {&uniform, &storage}) {
    const VkDescriptorBufferInfo info = buffer->descriptorInfo();
    EXPECT_EQ(info.buffer, buffer->buffer);
    EXPECT_EQ(info.offset, 0u);
    EXPECT_EQ(info.range, size);
  }
  for (const Buffer* buffer : {&vertex, &index}) {
    try {
      buffer->descriptorInfo();
      // ADD_FAILURE lets the loop go on, so the other buffer is still checked and all four are
      // destroyed below.
      ADD_FAILURE() << "descriptorInfo accepted usage " << buffer->usage;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "Buffer format not supporting descriptor info!");
    }
  }

  for (Buffer* buffer : {&uniform, &storage, &vertex, &index}) {
    buffer->destroy();
  }
}

TEST_F(BufferTest, DestroyOfAnEmptyOrDestroyedBufferIsHarmless) {
  Buffer never(&context());
  never.destroy();
  const uint32_t word = 42;
  Buffer twice(&context());
  twice.init(&word, sizeof(word), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
  twice.destroy();
  // The second call finds the handles the first one reset to null.
  twice.destroy();
  EXPECT_EQ(twice.buffer, VK_NULL_HANDLE);
  EXPECT_EQ(twice.memory, VK_NULL_HANDLE);
}

} // namespace
