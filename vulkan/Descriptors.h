#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <vector>

class ComputePipeline;
class DeviceContext;
class GraphicsPipeline;

// Collects bindings one by one (binding number = order of addBinding) and makes the layout.
class DescriptorSetLayout {
public:
  explicit DescriptorSetLayout(DeviceContext* context);

  void addBinding(VkDescriptorType type, VkShaderStageFlags stages, uint32_t count);
  void create();
  // One entry per binding in binding order; descriptor counts are not reflected.
  std::vector<VkDescriptorType> bindingTypes() const;
  void destroy();

  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  DeviceContext* context = nullptr;
};

// A pool with one size record per listed type and 256 sets per descriptor of the count.
class DescriptorPool {
public:
  explicit DescriptorPool(DeviceContext* context);

  void create(const std::vector<VkDescriptorType>& types, uint32_t count);
  // A pool of exactly these sizes and sets (each at least 1, as Vulkan asks).
  void createSized(std::vector<VkDescriptorPoolSize> sizes, uint32_t maxSets);
  void destroy();

  VkDescriptorPool pool = VK_NULL_HANDLE;
  DeviceContext* context = nullptr;
};

// Fills in the pool creation record; poolSizes must outlive its use.
VkDescriptorPoolCreateInfo descriptorPoolInfo(const std::vector<VkDescriptorType>& types,
                                              uint32_t count,
                                              std::vector<VkDescriptorPoolSize>& poolSizes);

// One object's descriptor sets, one per frame slot, allocated with the layout of one pipeline
// (graphics or compute). Writes are queued and applied together by update; the caller keeps the
// info records alive until then. Sets return to the pool only when the pool is destroyed.
class DescriptorSet {
public:
  DescriptorSet(DeviceContext* context, DescriptorPool* pool, GraphicsPipeline* graphicsPipeline,
                ComputePipeline* computePipeline);

  void allocate(int32_t count);
  void writeUniformBuffer(const VkDescriptorBufferInfo* info, uint32_t binding, uint32_t setIndex);
  void writeUniformBufferArray(const VkDescriptorBufferInfo* infos, uint32_t infoCount,
                               uint32_t binding, uint32_t setIndex);
  void writeStorageBuffer(const VkDescriptorBufferInfo* info, uint32_t binding, uint32_t setIndex);
  void writeCombinedImageSampler(const VkDescriptorImageInfo* info, uint32_t binding,
                                 uint32_t setIndex);
  void update();
  // Names the set of each slot "name slot N".
  void setName(const std::string& name) const;
  // Binds the set of setIndex at set number 0 with the pipeline's bind point and layout.
  void bind(VkCommandBuffer commandBuffer, uint32_t setIndex) const;

  std::vector<VkWriteDescriptorSet> pendingWrites;
  std::vector<VkDescriptorSet> sets;
  DeviceContext* context = nullptr;
  DescriptorPool* pool = nullptr;
  GraphicsPipeline* graphicsPipeline = nullptr;
  ComputePipeline* computePipeline = nullptr;

private:
  void queueWrite(VkDescriptorType type, uint32_t descriptorCount,
                  const VkDescriptorBufferInfo* bufferInfo, const VkDescriptorImageInfo* imageInfo,
                  uint32_t binding, uint32_t setIndex);
};
