/*
 * Wraps the three steps that get buffers and images to a shader: describing the bindings,
 * reserving pool space, and allocating, filling and binding the sets. A layout gathers its
 * bindings before create. A set takes its layout from the pipeline it was given, so that
 * pipeline's layout and the pool must exist before allocate. After that, writes collect in
 * pendingWrites, update hands them to Vulkan in one call, and bind records the chosen slot into a
 * command buffer.
 */
#include "vulkan/Descriptors.h"

#include "vulkan/ComputePipeline.h"
#include "vulkan/DeviceContext.h"
#include "vulkan/GraphicsPipeline.h"
#include "vulkan/VulkanError.h"

#include <algorithm>
#include <stdexcept>

DescriptorSetLayout::DescriptorSetLayout(DeviceContext* context) : context(context) {}

// The binding number is the count of bindings so far, so the third call yields binding 2. The
// order of calls must therefore match the binding numbers in the shader, and a binding added after
// create does not reach the existing layout.
void DescriptorSetLayout::addBinding(VkDescriptorType type, VkShaderStageFlags stages,
                                     uint32_t count) {
  VkDescriptorSetLayoutBinding binding{};
  binding.binding = static_cast<uint32_t>(bindings.size());
  binding.descriptorType = type;
  binding.descriptorCount = count;
  binding.stageFlags = stages;
  binding.pImmutableSamplers = nullptr;
  bindings.push_back(binding);
}

void DescriptorSetLayout::create() {
  VkDescriptorSetLayoutCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  info.bindingCount = static_cast<uint32_t>(bindings.size());
  info.pBindings = bindings.data();
  vkCheck(vkCreateDescriptorSetLayout(context->device, &info, nullptr, &layout),
          "Failed to create descriptor set layout!");
}

std::vector<VkDescriptorType> DescriptorSetLayout::bindingTypes() const {
  std::vector<VkDescriptorType> types;
  types.reserve(bindings.size());
  for (const auto& binding : bindings) {
    types.push_back(binding.descriptorType);
  }
  return types;
}

void DescriptorSetLayout::destroy() {
  destroyHandle(context->device, layout, vkDestroyDescriptorSetLayout);
}

DescriptorPool::DescriptorPool(DeviceContext* context) : context(context) {}

// Each listed type gets count descriptors in the whole pool, not per set: two types with a count
// of 3 give two records of 3 and room for 768 sets. The returned record points into poolSizes, so
// that vector must not be changed before the pool is made.
VkDescriptorPoolCreateInfo descriptorPoolInfo(const std::vector<VkDescriptorType>& types,
                                              uint32_t count,
                                              std::vector<VkDescriptorPoolSize>& poolSizes) {
  poolSizes.clear();
  for (VkDescriptorType type : types) {
    poolSizes.push_back({type, count});
  }
  VkDescriptorPoolCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  // Without the free-descriptor-set flag, Vulkan does not allow single sets to be given back with
  // vkFreeDescriptorSets.
  info.flags = 0;
  info.maxSets = 256 * count;
  info.poolSizeCount = static_cast<uint32_t>(poolSizes.size());
  info.pPoolSizes = poolSizes.data();
  return info;
}

void DescriptorPool::create(const std::vector<VkDescriptorType>& types, uint32_t count) {
  std::vector<VkDescriptorPoolSize> poolSizes;
  const VkDescriptorPoolCreateInfo info = descriptorPoolInfo(types, count, poolSizes);
  vkCheck(vkCreateDescriptorPool(context->device, &info, nullptr, &pool),
          "Failed to create descriptor pool!");
}

// The sizes come by value, so raising a zero to 1 changes this copy and not the caller's vector. A
// request for 0 descriptors and 0 sets becomes 1 and 1.
void DescriptorPool::createSized(std::vector<VkDescriptorPoolSize> sizes, uint32_t maxSets) {
  for (VkDescriptorPoolSize& size : sizes) {
    size.descriptorCount = std::max(size.descriptorCount, 1u);
  }
  VkDescriptorPoolCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  info.maxSets = std::max(maxSets, 1u);
  info.poolSizeCount = static_cast<uint32_t>(sizes.size());
  info.pPoolSizes = sizes.data();
  vkCheck(vkCreateDescriptorPool(context->device, &info, nullptr, &pool),
          "Failed to create descriptor pool!");
}

void DescriptorPool::destroy() {
  destroyHandle(context->device, pool, vkDestroyDescriptorPool);
}

DescriptorSet::DescriptorSet(DeviceContext* context, DescriptorPool* pool,
                             GraphicsPipeline* graphicsPipeline, ComputePipeline* computePipeline)
    : context(context), pool(pool), graphicsPipeline(graphicsPipeline),
      computePipeline(computePipeline) {}

// The graphics pipeline wins when both are given. When it is null the compute pipeline is
// dereferenced, so one of the two must be set.
void DescriptorSet::allocate(int32_t count) {
  const VkDescriptorSetLayout layout = graphicsPipeline != nullptr
                                           ? graphicsPipeline->setLayout->layout
                                           : computePipeline->descriptorSetLayout->layout;
  // Vulkan reads one layout per set, so the same handle is repeated: a count of 2 needs two
  // entries.
  const std::vector<VkDescriptorSetLayout> layouts(static_cast<size_t>(count), layout);
  VkDescriptorSetAllocateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  info.descriptorPool = pool->pool;
  info.descriptorSetCount = static_cast<uint32_t>(count);
  info.pSetLayouts = layouts.data();
  sets.resize(static_cast<size_t>(count));
  vkCheck(vkAllocateDescriptorSets(context->device, &info, sets.data()),
          "Failed to allocate descriptor sets!");
}

// Stores the info pointers, not what they point to. The set handle is looked up at once, so
// allocate must come first, and at() throws for a slot outside the allocated range.
void DescriptorSet::queueWrite(VkDescriptorType type, uint32_t descriptorCount,
                               const VkDescriptorBufferInfo* bufferInfo,
                               const VkDescriptorImageInfo* imageInfo, uint32_t binding,
                               uint32_t setIndex) {
  VkWriteDescriptorSet write{};
  write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  write.dstSet = sets.at(setIndex);
  write.dstBinding = binding;
  write.dstArrayElement = 0;
  write.descriptorType = type;
  write.descriptorCount = descriptorCount;
  write.pBufferInfo = bufferInfo;
  write.pImageInfo = imageInfo;
  write.pTexelBufferView = nullptr;
  pendingWrites.push_back(write);
}

void DescriptorSet::writeUniformBuffer(const VkDescriptorBufferInfo* info, uint32_t binding,
                                       uint32_t setIndex) {
  queueWrite(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, info, nullptr, binding, setIndex);
}

// Fills the array elements 0 to infoCount - 1 of one binding, so infos must point to that many
// records in a row.
void DescriptorSet::writeUniformBufferArray(const VkDescriptorBufferInfo* infos, uint32_t infoCount,
                                            uint32_t binding, uint32_t setIndex) {
  queueWrite(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, infoCount, infos, nullptr, binding, setIndex);
}

void DescriptorSet::writeStorageBuffer(const VkDescriptorBufferInfo* info, uint32_t binding,
                                       uint32_t setIndex) {
  queueWrite(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, info, nullptr, binding, setIndex);
}

void DescriptorSet::writeCombinedImageSampler(const VkDescriptorImageInfo* info, uint32_t binding,
                                              uint32_t setIndex) {
  queueWrite(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, nullptr, info, binding, setIndex);
}

void DescriptorSet::setName(const std::string& name) const {
  for (size_t slot = 0; slot < sets.size(); ++slot) {
    context->nameObject(sets[slot], name + " slot " + std::to_string(slot));
  }
}

// Vulkan reads the info records during this call. Clearing the queue afterwards keeps a later
// update from following pointers whose records may be gone by then.
void DescriptorSet::update() {
  vkUpdateDescriptorSets(context->device, static_cast<uint32_t>(pendingWrites.size()),
                         pendingWrites.data(), 0, nullptr);
  pendingWrites.clear();
}

// Makes the same graphics-or-compute choice as allocate, so the set is bound with the pipeline
// whose layout it was made from.
void DescriptorSet::bind(VkCommandBuffer commandBuffer, uint32_t setIndex) const {
  const bool graphics = graphicsPipeline != nullptr;
  const VkPipelineBindPoint bindPoint =
      graphics ? VK_PIPELINE_BIND_POINT_GRAPHICS : VK_PIPELINE_BIND_POINT_COMPUTE;
  const VkPipelineLayout layout =
      graphics ? graphicsPipeline->layout : computePipeline->pipelineLayout;
  vkCmdBindDescriptorSets(commandBuffer, bindPoint, layout, 0, 1, &sets.at(setIndex), 0, nullptr);
}
