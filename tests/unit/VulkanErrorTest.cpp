// The one result check of every Vulkan call: the message is the fixed text the caller gives,
// followed by the result's C name and the reason where the user can act on it (a lost device,
// exhausted memory), and the result travels beside it. Also the two-call enumeration.
#include "vulkan/VulkanError.h"
#include "vulkan/Enumerate.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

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
      {VK_ERROR_OUT_OF_DATE_KHR, "Failed to create image! (VK_ERROR_OUT_OF_DATE_KHR)"},
      {VK_ERROR_INITIALIZATION_FAILED, "Failed to create image! (VK_ERROR_INITIALIZATION_FAILED)"},
      {VK_ERROR_FRAGMENTATION, "Failed to create image! (VK_ERROR_FRAGMENTATION)"},
      {VK_ERROR_COMPRESSION_EXHAUSTED_EXT,
       "Failed to create image! (VK_ERROR_COMPRESSION_EXHAUSTED_EXT)"},
      {VK_INCOMPLETE, "Failed to create image! (VK_INCOMPLETE)"},
      {static_cast<VkResult>(-424242), "Failed to create image! (VkResult -424242)"},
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

// A fake two-call query over the list 1, 2, ..., which may grow between the calls, or fail.
struct FakeList {
  int size = 0;
  int growBeforeList = 0; // items added after each count query, this many times
  VkResult countResult = VK_SUCCESS;
  VkResult listResult = VK_SUCCESS;

  VkResult operator()(uint32_t* count, int* out) {
    if (out == nullptr) {
      *count = static_cast<uint32_t>(size);
      if (growBeforeList > 0) {
        --growBeforeList;
        ++size;
      }
      return countResult;
    }
    if (*count < static_cast<uint32_t>(size)) {
      return VK_INCOMPLETE;
    }
    *count = static_cast<uint32_t>(size);
    for (int i = 0; i < size; ++i) {
      out[i] = i + 1;
    }
    return listResult;
  }
};

TEST(Enumerate, AsksAgainWhenTheListGrewAndNamesEachFailure) {
  struct Case {
    const char* name;
    FakeList list;
    int expectedSize;
    const char* message; // nullptr: no failure
  };
  const Case cases[] = {
      {"empty list", {0}, 0, nullptr},
      {"stable list", {3}, 3, nullptr},
      {"grew once between the calls", {2, 1}, 3, nullptr},
      {"grew every time", {1, 100}, 0, "list failed (VK_INCOMPLETE)"},
      {"count fails",
       {1, 0, VK_ERROR_DEVICE_LOST},
       0,
       "count failed (VK_ERROR_DEVICE_LOST: the graphics device was lost)"},
      {"list fails",
       {1, 0, VK_SUCCESS, VK_ERROR_OUT_OF_HOST_MEMORY},
       0,
       "list failed (VK_ERROR_OUT_OF_HOST_MEMORY: out of memory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeList list = c.list;
    try {
      const std::vector<int> items =
          enumerate<int>([&](uint32_t* count, int* out) { return list(count, out); },
                         "count failed", "list failed");
      EXPECT_EQ(c.message, nullptr);
      std::vector<int> expected(c.expectedSize);
      std::iota(expected.begin(), expected.end(), 1);
      EXPECT_EQ(items, expected);
    } catch (const VulkanError& error) {
      ASSERT_NE(c.message, nullptr) << error.what();
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

} // namespace
