#pragma once

#include "vulkan/VulkanError.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

// Vulkan's two-call enumeration: query(&count, nullptr), then query(&count, items) when there are
// any. A list that grew between the two calls answers VK_INCOMPLETE and is asked for again, a
// few times at most. Each call throws its own message on failure (listFailure defaults to
// countFailure).
template <typename Item, typename Query>
std::vector<Item> enumerate(Query query, const char* countFailure,
                            const char* listFailure = nullptr) {
  const char* failure = listFailure != nullptr ? listFailure : countFailure;
  constexpr int kAttempts = 4;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    uint32_t count = 0;
    vkCheck(query(&count, nullptr), countFailure);
    std::vector<Item> items(count);
    if (count == 0) {
      return items;
    }
    const VkResult result = query(&count, items.data());
    if (result != VK_INCOMPLETE) {
      vkCheck(result, failure);
      items.resize(count);
      return items;
    }
  }
  throw VulkanError(failure, VK_INCOMPLETE);
}
