#include "vulkan/ShaderModule.h"

#include "platform/Files.h"
#include "vulkan/VulkanError.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

constexpr uint32_t kSpirvMagic = 0x07230203;

} // namespace

std::vector<char> readFile(const std::string& path) {
  if (!isRegularFile(path)) {
    throw std::runtime_error("failed to open file!");
  }
  std::ifstream file(path, std::ios::ate | std::ios::binary);
  if (!file.is_open()) {
    throw std::runtime_error("failed to open file!");
  }
  const std::streamoff size = file.tellg();
  if (size < 0) {
    throw std::runtime_error("failed to open file!");
  }
  std::vector<char> buffer(static_cast<size_t>(size));
  file.seekg(0);
  file.read(buffer.data(), size);
  return buffer;
}

VkShaderModule createShaderModule(VkDevice device, const std::vector<char>& code) {
  // An invalid module is undefined behaviour in the driver, so check the SPIR-V header first.
  uint32_t magic = 0;
  if (code.size() < sizeof(uint32_t) || code.size() % sizeof(uint32_t) != 0) {
    throw std::runtime_error("Failed to create shader module!");
  }
  std::memcpy(&magic, code.data(), sizeof(magic));
  if (magic != kSpirvMagic) {
    throw std::runtime_error("Failed to create shader module!");
  }
  // Copy into 32-bit words: the driver reads the code as aligned uint32_t.
  std::vector<uint32_t> words(code.size() / sizeof(uint32_t));
  std::memcpy(words.data(), code.data(), code.size());
  VkShaderModuleCreateInfo createInfo{};
  createInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  createInfo.codeSize = code.size();
  createInfo.pCode = words.data();
  VkShaderModule module = VK_NULL_HANDLE;
  vkCheck(vkCreateShaderModule(device, &createInfo, nullptr, &module),
          "Failed to create shader module!");
  return module;
}

ShaderStages::ShaderStages(VkDevice device) : device(device) {}

ShaderStages::~ShaderStages() {
  for (VkShaderModule module : modules) {
    vkDestroyShaderModule(device, module, nullptr);
  }
}

void ShaderStages::add(VkShaderStageFlagBits stage, const std::string& path,
                       const ShaderCode* replacements) {
  std::vector<char> code;
  if (replacements != nullptr && replacements->contains(path)) {
    const std::vector<uint32_t>& words = replacements->at(path);
    code.resize(words.size() * sizeof(uint32_t));
    std::memcpy(code.data(), words.data(), code.size());
  } else {
    code = readFile(path);
  }
  VkShaderModule module = createShaderModule(device, code);
  modules.push_back(module);
  VkPipelineShaderStageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  info.stage = stage;
  info.module = module;
  info.pName = "main";
  stages.push_back(info);
}
