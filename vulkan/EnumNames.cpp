/*
 * Turns Vulkan enum values into text for messages by casting them to their Vulkan-Hpp
 * counterparts, with a fallback for values those headers do not know.
 */
#include "vulkan/EnumNames.h"

#include <vulkan/vulkan_format_traits.hpp>

#include <cctype>

namespace {

// "TessellationControl" as "tessellation control"; an empty string for a value the headers
// print as "invalid ( 0x... )".
std::string inWords(const std::string& name) {
  if (name.empty() || name.rfind("invalid", 0) == 0) {
    return {};
  }
  std::string words;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // A space goes only between a lower-case letter and a capital, so "CombinedImageSampler"
    // becomes "combined image sampler" while runs of capitals stay together.
    if (i > 0 && std::isupper(c) && std::islower(static_cast<unsigned char>(name[i - 1]))) {
      words += ' ';
    }
    words += static_cast<char>(std::tolower(c));
  }
  return words;
}

} // namespace

std::string shaderStageName(VkShaderStageFlagBits stage) {
  const std::string name = inWords(vk::to_string(static_cast<vk::ShaderStageFlagBits>(stage)));
  return name.empty() ? "unknown" : name;
}

std::string descriptorTypeName(VkDescriptorType type) {
  const std::string name = inWords(vk::to_string(static_cast<vk::DescriptorType>(type)));
  return name.empty() ? "descriptor of an unknown type" : name;
}

std::string formatName(VkFormat format) {
  const std::string name = vk::to_string(static_cast<vk::Format>(format));
  return name.rfind("invalid", 0) == 0 ? std::to_string(static_cast<int>(format)) : name;
}

std::string formatNumericFormat(VkFormat format) {
  const vk::Format known = static_cast<vk::Format>(format);
  // The component count is checked first, so component 0 is asked about only for formats that have
  // one.
  return vk::componentCount(known) == 0 ? "" : vk::componentNumericFormat(known, 0);
}
