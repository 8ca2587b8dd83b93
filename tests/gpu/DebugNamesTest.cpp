#include "resources/Buffer.h"
#include "tests/gpu/GpuTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

class DebugNamesTest : public GpuTest {};

// The GPU tests run under the validation switch, which turns names and labels on.
TEST_F(DebugNamesTest, ValidationMessagesNameTheObject) {
  ASSERT_TRUE(context().debug().enabled());
  const std::vector<uint8_t> bytes(64, 7);
  Buffer buffer(&context());
  buffer.init(bytes.data(), bytes.size(), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
  buffer.setName("probe vertex buffer");

  // Binding memory to a buffer that already has some is invalid usage the layer reports.
  const uint32_t before = validationMessageCount();
  vkBindBufferMemory(context().device, buffer.buffer, buffer.memory, 0);
  const uint32_t reported = validationMessageCount() - before;
  allowMessages(reported);
  buffer.destroy();

  ASSERT_GE(reported, 1u);
  EXPECT_NE(lastValidationMessage().find("probe vertex buffer"), std::string::npos)
      << lastValidationMessage();
}

TEST_F(DebugNamesTest, LabelsNestAroundRecordedCommands) {
  // Unbalanced labels are invalid usage at submission; balanced nested ones must pass cleanly.
  VkCommandBuffer commandBuffer = context().beginSingleTimeCommands();
  {
    const CommandLabel outer(context().debug(), commandBuffer, "main pass");
    const CommandLabel inner(context().debug(), commandBuffer, "sky");
  }
  context().endSingleTimeCommands(commandBuffer);
}

} // namespace
