#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class DeviceContext;

// Cube-face file names in layer order: +X, -X, +Y, -Y, +Z, -Z take these files.
inline const std::array<std::string, 6> kCubeFaceNames = {"nx.png", "px.png", "ny.png",
                                                          "py.png", "nz.png", "pz.png"};

// A sampled image with its view and its own sampler. The GPU objects are released only by
// destroy, never by the destructor.
class Texture {
public:
  explicit Texture(DeviceContext* context);
  virtual ~Texture() = default;

  // Image, then view, then sampler; srgb picks R8G8B8A8_SRGB over R8G8B8A8_UNORM.
  virtual void create(bool srgb);
  virtual void destroy();
  virtual VkDescriptorImageInfo descriptorInfo() const;
  // Names the image, its memory, view and sampler.
  void setName(const std::string& name) const;

protected:
  virtual void createTextureImage(bool srgb);
  virtual void createImageView(bool srgb);
  void createSampler();

public:
  // Cube-face file names in layer order; only Cubemap reads them.
  std::array<std::string, 6> faceNames = kCubeFaceNames;
  VkImage image = VK_NULL_HANDLE;
  VkImageView imageView = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkSampler sampler = VK_NULL_HANDLE;
  uint32_t mipLevels = 1;
  DeviceContext* context = nullptr;
};

// Texels already decoded, RGBA8, rows from the top (an image inside a model file, or a texture
// of one colour).
struct TexelImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<unsigned char> rgba;
};

// A 2D texture loaded from a PNG or JPEG file, or made from texels in memory, expanded to RGBA
// and mip-mapped on the GPU.
class Texture2D : public Texture {
public:
  Texture2D(DeviceContext* context, std::string path);
  // path then only names the texture in messages.
  Texture2D(DeviceContext* context, std::string path, TexelImage texels);

protected:
  void createTextureImage(bool srgb) override;
  void createImageView(bool srgb) override;

private:
  void generateMipmaps(VkFormat format, int32_t width, int32_t height);

public:
  std::string path;

private:
  TexelImage texels;
};

VkFormat textureFormat(bool srgb);
// floor(log2(max(width, height))) + 1.
uint32_t mipLevelCount(uint32_t width, uint32_t height);
// The settings every texture's sampler is made with.
VkSamplerCreateInfo textureSamplerInfo(float maxAnisotropy, uint32_t mipLevels);
// The device's maximum sampler anisotropy, or 1 (none) on a CPU device.
float samplerAnisotropy(const VkPhysicalDeviceProperties& properties);
