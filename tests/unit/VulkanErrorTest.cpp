// The one result check of every Vulkan call: the message is the fixed text the caller gives,
// followed by the reason where the user can act on it (a lost device, exhausted memory), and the
// result travels beside it.
#include "vulkan/VulkanError.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(VulkanError, KeepsTheResultAndNamesWhatAUserCanActOn) {
  EXPECT_NO_THROW(vkCheck(VK_SUCCESS, "never thrown"));

  struct Case {
    VkResult failure;
    const char* message;
  };
  const Case cases[] = {
      {VK_ERROR_DEVICE_LOST,
       "Failed to create image! (VK_ERROR_DEVICE_LOST: the graphics device was lost)"},
      {VK_ERROR_OUT_OF_DEVICE_MEMORY, "Failed to create image! (VK_ERROR_OUT_OF_DEVICE_MEMORY: "
                                      "the graphics device is out of memory)"},
      {VK_ERROR_OUT_OF_HOST_MEMORY,
       "Failed to create image! (VK_ERROR_OUT_OF_HOST_MEMORY: out of memory)"},
      {VK_ERROR_OUT_OF_DATE_KHR, "Failed to create image!"},
      {VK_ERROR_INITIALIZATION_FAILED, "Failed to create image!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.failure));
    try {
      vkCheck(c.failure, "Failed to create image!");
      ADD_FAILURE() << "no exception";
    } catch (const VulkanError& error) {
      EXPECT_STREQ(error.what(), c.message);
      EXPECT_EQ(error.result, c.failure);
    }
    // Callers that only know std::runtime_error still catch it, with the same text.
    EXPECT_THROW(vkCheck(c.failure, "Failed to create image!"), std::runtime_error);
  }
}

} // namespace
