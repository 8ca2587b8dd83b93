#pragma once

// Helpers for the resource tests: fixture images, shaders compiled at test time, and reading
// buffers and image levels back to the host.

#include "vulkan/CreateInfos.h"
#include "vulkan/DeviceContext.h"

#include <stb_image_write.h>
#include <vulkan/vulkan.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

// Host-visible buffer that receives transfers; released by its destructor.
struct HostBuffer {
  HostBuffer(const DeviceContext& context, VkDeviceSize size) : context(context), size(size) {
    context.createBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                         VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                         buffer, memory);
  }
  HostBuffer(const HostBuffer&) = delete;
  HostBuffer& operator=(const HostBuffer&) = delete;
  ~HostBuffer() {
    vkDestroyBuffer(context.device, buffer, nullptr);
    vkFreeMemory(context.device, memory, nullptr);
  }

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out(static_cast<size_t>(size));
    void* mapped = nullptr;
    vkMapMemory(context.device, memory, 0, size, 0, &mapped);
    std::memcpy(out.data(), mapped, out.size());
    vkUnmapMemory(context.device, memory);
    return out;
  }

  const DeviceContext& context;
  VkDeviceSize size;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
};

// The first size bytes of source, which needs VK_BUFFER_USAGE_TRANSFER_SRC_BIT.
inline std::vector<uint8_t> readBuffer(const DeviceContext& context, VkBuffer source,
                                       VkDeviceSize size) {
  HostBuffer host(context, size);
  context.copyBuffer(source, host.buffer, size);
  return host.bytes();
}

inline void imageBarrier(VkCommandBuffer commandBuffer, VkImage image, uint32_t level,
                         VkImageLayout from, VkImageLayout to, VkAccessFlags sourceAccess,
                         VkAccessFlags destinationAccess) {
  recordImageBarrier(commandBuffer, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                     VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                     makeImageBarrier(image, from, to, sourceAccess, destinationAccess,
                                      {VK_IMAGE_ASPECT_COLOR_BIT, level, 1, 0, 1}));
}

// RGBA8 texels of one level of a single-layer colour image that is in shader-read-only layout
// and has VK_IMAGE_USAGE_TRANSFER_SRC_BIT; the level is returned to that layout afterwards.
inline std::vector<uint8_t> readImageLevel(const DeviceContext& context, VkImage image,
                                           uint32_t level, uint32_t width, uint32_t height) {
  HostBuffer host(context, static_cast<VkDeviceSize>(width) * height * 4);
  VkCommandBuffer commandBuffer = context.beginSingleTimeCommands();
  imageBarrier(commandBuffer, image, level, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
               VK_ACCESS_TRANSFER_READ_BIT);
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
  region.imageExtent = {width, height, 1};
  vkCmdCopyImageToBuffer(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, host.buffer, 1,
                         &region);
  imageBarrier(commandBuffer, image, level, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT,
               VK_ACCESS_SHADER_READ_BIT);
  context.endSingleTimeCommands(commandBuffer);
  return host.bytes();
}

// Writes an 8-bit image with 1, 3 or 4 channels as PNG or JPEG, chosen by the extension.
inline void writeImage(const std::string& path, int width, int height, int channels,
                       const std::vector<uint8_t>& texels) {
  const std::string extension = std::filesystem::path(path).extension().string();
  int written = 0;
  if (extension == ".png") {
    written =
        stbi_write_png(path.c_str(), width, height, channels, texels.data(), width * channels);
  } else if (extension == ".jpg") {
    written = stbi_write_jpg(path.c_str(), width, height, channels, texels.data(), 100);
  }
  if (written == 0) {
    throw std::runtime_error("could not write test image " + path);
  }
}

// width x height texels that all hold the first channels entries of colour.
inline std::vector<uint8_t> solidTexels(int width, int height, int channels,
                                        const std::vector<uint8_t>& colour) {
  std::vector<uint8_t> texels;
  texels.reserve(static_cast<size_t>(width) * height * channels);
  for (int i = 0; i < width * height; ++i) {
    texels.insert(texels.end(), colour.begin(), colour.begin() + channels);
  }
  return texels;
}

// Compiles tests/gpu/shaders/<name> with glslc into outputDir and returns the SPIR-V path.
inline std::string compileTestShader(const std::string& name, const std::string& outputDir) {
  const std::filesystem::path source =
      std::filesystem::path(SOLVENNE_TESTDATA_DIR).parent_path() / "gpu" / "shaders" / name;
  const std::string output = (std::filesystem::path(outputDir) / (name + ".spv")).string();
  const std::string command =
      "glslc --target-env=vulkan1.0 \"" + source.string() + "\" -o \"" + output + "\"";
  if (std::system(command.c_str()) != 0) {
    throw std::runtime_error("glslc failed: " + command);
  }
  return output;
}

// Switches the working directory for the lifetime of the guard.
class WorkingDirectory {
public:
  explicit WorkingDirectory(const std::filesystem::path& directory)
      : previous(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;
  ~WorkingDirectory() { std::filesystem::current_path(previous); }

private:
  std::filesystem::path previous;
};
