/*
 * Loads SPIR-V and turns it into the Vulkan shader stages of a pipeline. Bytes read from disk
 * become 32-bit words through spirvWords, and createShaderModule hands those words to the driver.
 * ShaderStages collects one module and one create-info per add and owns the modules until its
 * destructor runs. Failures are thrown as exceptions.
 */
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
  // Opening at the end makes tellg return the file's size; the seek to 0 below is then needed
  // before reading.
  std::ifstream file(path, std::ios::ate | std::ios::binary);
  if (!file.is_open()) {
    throw std::runtime_error("failed to open file!");
  }
  const std::streamoff size = file.tellg();
  // tellg gives -1 on failure, which the cast to size_t would turn into a huge allocation.
  if (size < 0) {
    throw std::runtime_error("failed to open file!");
  }
  std::vector<char> buffer(static_cast<size_t>(size));
  file.seekg(0);
  file.read(buffer.data(), size);
  return buffer;
}

std::vector<uint32_t> spirvWords(const std::vector<char>& bytes) {
  // An invalid module is undefined behaviour in the driver, so check the SPIR-V header first.
  if (bytes.size() < sizeof(uint32_t) || bytes.size() % sizeof(uint32_t) != 0) {
    throw std::runtime_error("Failed to create shader module!");
  }
  // Copied into 32-bit words: the driver reads the code as aligned uint32_t.
  std::vector<uint32_t> words(bytes.size() / sizeof(uint32_t));
  std::memcpy(words.data(), bytes.data(), bytes.size());
  // The words keep the host's byte order, so a module stored in the opposite order is rejected
  // here too.
  if (words.front() != kSpirvMagic) {
    throw std::runtime_error("Failed to create shader module!");
  }
  return words;
}

std::vector<uint32_t> readSpirv(const std::string& path) {
  return spirvWords(readFile(path));
}

VkShaderModule createShaderModule(VkDevice device, const std::vector<char>& code) {
  return createShaderModule(device, spirvWords(code));
}

VkShaderModule createShaderModule(VkDevice device, const std::vector<uint32_t>& words) {
  // Words can arrive without passing through spirvWords, so they are checked again; empty comes
  // first because front() needs an element.
  if (words.empty() || words.front() != kSpirvMagic) {
    throw std::runtime_error("Failed to create shader module!");
  }
  VkShaderModuleCreateInfo createInfo{};
  createInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  // Vulkan wants bytes here, not words: 3 words give 12.
  createInfo.codeSize = words.size() * sizeof(uint32_t);
  createInfo.pCode = words.data();
  VkShaderModule module = VK_NULL_HANDLE;
  vkCheck(vkCreateShaderModule(device, &createInfo, nullptr, &module),
          "Failed to create shader module!");
  return module;
}

// Paths found only in replacements are ignored, so kept never gains an entry.
void keepReplacements(ShaderCode& kept, const ShaderCode& replacements) {
  for (auto& [path, words] : kept) {
    if (auto replaced = replacements.find(path); replaced != replacements.end()) {
      words = replaced->second;
    }
  }
}

ShaderStages::ShaderStages(VkDevice device) : device(device) {}

ShaderStages::~ShaderStages() {
  for (VkShaderModule module : modules) {
    vkDestroyShaderModule(device, module, nullptr);
  }
}

void ShaderStages::add(VkShaderStageFlagBits stage, const std::vector<uint32_t>& words) {
  VkShaderModule module = createShaderModule(device, words);
  modules.push_back(module);
  // Zeroed, so pSpecializationInfo starts null.
  VkPipelineShaderStageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  info.stage = stage;
  info.module = module;
  info.pName = "main";
  stages.push_back(info);
}
