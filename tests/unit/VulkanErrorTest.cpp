// The one result check of every Vulkan call: the message stays the fixed text the caller gives
// (the program prints it as it is), and the result travels beside it so a caller can tell a lost
// device or exhausted memory from other failures.
#include "vulkan/VulkanError.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(VulkanError, KeepsTheResultBesideTheUnchangedMessage) {
  EXPECT_NO_THROW(vkCheck(VK_SUCCESS, "never thrown"));

  const VkResult failures[] = {VK_ERROR_DEVICE_LOST, VK_ERROR_OUT_OF_DEVICE_MEMORY,
                               VK_ERROR_OUT_OF_HOST_MEMORY, VK_ERROR_OUT_OF_DATE_KHR,
                               VK_ERROR_INITIALIZATION_FAILED};
  for (VkResult failure : failures) {
    SCOPED_TRACE(static_cast<int>(failure));
    try {
      vkCheck(failure, "Failed to create image!");
      ADD_FAILURE() << "no exception";
    } catch (const VulkanError& error) {
      EXPECT_STREQ(error.what(), "Failed to create image!");
      EXPECT_EQ(error.result, failure);
    }
    // Callers that only know std::runtime_error still catch it, with the same text.
    EXPECT_THROW(vkCheck(failure, "Failed to create image!"), std::runtime_error);
  }
}

} // namespace
