/*
 * Fills Vulkan description records from a few parameters and fixes the remaining fields, so that
 * callers state only what varies. The make functions touch no device: they return plain structs by
 * value, and any pointers in them still refer to the caller's arrays. The begin and record
 * functions write one command into a command buffer that is already recording. Only
 * createImageWithMemory creates device objects, and it hands them back through references that the
 * caller then owns.
 */
#include "vulkan/CreateInfos.h"

#include "vulkan/DeviceContext.h"
#include "vulkan/VulkanError.h"

VkImageCreateInfo makeImageInfo(VkFormat format, VkExtent2D extent, VkImageUsageFlags usage,
                                uint32_t mipLevels, uint32_t arrayLayers,
                                VkSampleCountFlagBits samples, VkImageCreateFlags flags) {
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.flags = flags;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format;
  // Depth must be 1 for a 2D image; further slices are expressed through arrayLayers.
  info.extent = {extent.width, extent.height, 1};
  info.mipLevels = mipLevels;
  info.arrayLayers = arrayLayers;
  info.samples = samples;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  // The image has no usable contents yet, so a barrier or render pass must move it to a real
  // layout before use.
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  return info;
}

// The type must suit the layer count and the image's flags: a cube view, for instance, takes 6
// layers of an image created as cube compatible.
VkImageViewCreateInfo makeImageViewInfo(VkImage image, VkImageViewType type, VkFormat format,
                                        VkImageAspectFlags aspect, uint32_t mipLevels,
                                        uint32_t arrayLayers) {
  VkImageViewCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  info.image = image;
  info.viewType = type;
  info.format = format;
  info.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                     VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
  // Both ranges start at zero, so mipLevels = 5 covers levels 0 to 4. The counts may not exceed
  // those the image was created with.
  info.subresourceRange = {aspect, 0, mipLevels, 0, arrayLayers};
  return info;
}

VkSamplerCreateInfo makeSamplerInfo(VkFilter filter, VkSamplerAddressMode addressMode) {
  VkSamplerCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  info.magFilter = filter;
  info.minFilter = filter;
  // Blending between mip levels follows the texel filter, so a nearest sampler never mixes levels.
  info.mipmapMode =
      filter == VK_FILTER_LINEAR ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  info.addressModeU = addressMode;
  info.addressModeV = addressMode;
  info.addressModeW = addressMode;
  info.mipLodBias = 0.0f;
  info.anisotropyEnable = VK_FALSE;
  // Ignored while anisotropy is disabled, as compareOp is while comparison is; a caller enabling
  // either must also choose its value.
  info.maxAnisotropy = 1.0f;
  info.compareEnable = VK_FALSE;
  info.compareOp = VK_COMPARE_OP_ALWAYS;
  info.minLod = 0.0f;
  // Clamps the level of detail to the base level: a computed 2.3 becomes 0. A caller sampling a
  // mipmapped image has to raise this.
  info.maxLod = 0.0f;
  // Takes effect only with a clamp-to-border address mode.
  info.borderColor = VK_BORDER_COLOR_INT_OPAQUE_BLACK;
  info.unnormalizedCoordinates = VK_FALSE;
  return info;
}

// An oldLayout of VK_IMAGE_LAYOUT_UNDEFINED lets the driver discard the contents, so pass the real
// current layout when the pixels must survive.
VkImageMemoryBarrier makeImageBarrier(VkImage image, VkImageLayout oldLayout,
                                      VkImageLayout newLayout, VkAccessFlags sourceAccess,
                                      VkAccessFlags destinationAccess,
                                      VkImageSubresourceRange range) {
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcAccessMask = sourceAccess;
  barrier.dstAccessMask = destinationAccess;
  barrier.oldLayout = oldLayout;
  barrier.newLayout = newLayout;
  // Ignoring both families means no queue ownership transfer takes place, which suits exclusive
  // resources that stay on one family.
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = range;
  return barrier;
}

VkAttachmentDescription makeAttachment(VkFormat format, VkSampleCountFlagBits samples,
                                       VkAttachmentLoadOp loadOp, VkAttachmentStoreOp storeOp,
                                       VkImageLayout finalLayout) {
  VkAttachmentDescription attachment{};
  attachment.format = format;
  attachment.samples = samples;
  attachment.loadOp = loadOp;
  attachment.storeOp = storeOp;
  attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // Earlier contents may be discarded when the pass begins, so loadOp should be clear or
  // don't-care; loading would give nothing dependable.
  attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  attachment.finalLayout = finalLayout;
  return attachment;
}

// The references are stored by address and must stay alive until the render pass has been created.
VkSubpassDescription makeSubpass(const VkAttachmentReference* color,
                                 const VkAttachmentReference* depth,
                                 const VkAttachmentReference* resolve) {
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  // A depth-only pass, such as one for shadows, passes null for color and gets a count of 0. The
  // count also sizes the resolve array, so resolve has meaning only alongside color.
  subpass.colorAttachmentCount = color != nullptr ? 1 : 0;
  subpass.pColorAttachments = color;
  subpass.pResolveAttachments = resolve;
  subpass.pDepthStencilAttachment = depth;
  return subpass;
}

// Used as the source, VK_SUBPASS_EXTERNAL stands for work before the render pass; as the
// destination, for work after it. Each access mask must be one that its stage mask can perform.
VkSubpassDependency makeDependency(uint32_t sourceSubpass, uint32_t destinationSubpass,
                                   VkPipelineStageFlags sourceStages,
                                   VkPipelineStageFlags destinationStages,
                                   VkAccessFlags sourceAccess, VkAccessFlags destinationAccess,
                                   VkDependencyFlags flags) {
  VkSubpassDependency dependency{};
  dependency.srcSubpass = sourceSubpass;
  dependency.dstSubpass = destinationSubpass;
  dependency.srcStageMask = sourceStages;
  dependency.dstStageMask = destinationStages;
  dependency.srcAccessMask = sourceAccess;
  dependency.dstAccessMask = destinationAccess;
  dependency.dependencyFlags = flags;
  return dependency;
}

VkRenderPassCreateInfo makeRenderPassInfo(const VkAttachmentDescription* attachments,
                                          uint32_t attachmentCount,
                                          const VkSubpassDescription* subpass,
                                          const VkSubpassDependency* dependencies,
                                          uint32_t dependencyCount) {
  VkRenderPassCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
  info.attachmentCount = attachmentCount;
  info.pAttachments = attachments;
  // With a single subpass, its index is 0 in every dependency.
  info.subpassCount = 1;
  info.pSubpasses = subpass;
  info.dependencyCount = dependencyCount;
  info.pDependencies = dependencies;
  return info;
}

// The views must follow the order of the render pass's attachments, one for each, and each must be
// at least as large as extent.
VkFramebufferCreateInfo makeFramebufferInfo(VkRenderPass renderPass, const VkImageView* views,
                                            uint32_t count, VkExtent2D extent) {
  VkFramebufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
  info.renderPass = renderPass;
  info.attachmentCount = count;
  info.pAttachments = views;
  info.width = extent.width;
  info.height = extent.height;
  info.layers = 1;
  return info;
}

// Offset and size bound the bytes made visible; accesses outside them get no guarantee from this
// barrier.
VkBufferMemoryBarrier makeBufferBarrier(VkBuffer buffer, VkAccessFlags sourceAccess,
                                        VkAccessFlags destinationAccess, VkDeviceSize offset,
                                        VkDeviceSize size) {
  VkBufferMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
  barrier.srcAccessMask = sourceAccess;
  barrier.dstAccessMask = destinationAccess;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.buffer = buffer;
  barrier.offset = offset;
  barrier.size = size;
  return barrier;
}

void beginRenderPass(VkCommandBuffer commandBuffer, VkRenderPass renderPass,
                     VkFramebuffer framebuffer, VkExtent2D extent, const VkClearValue* clears,
                     uint32_t clearCount) {
  VkRenderPassBeginInfo info{};
  info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
  info.renderPass = renderPass;
  info.framebuffer = framebuffer;
  info.renderArea = {{0, 0}, extent};
  // Clear values are indexed by attachment number, so clearing attachments 0 and 2 takes three
  // entries, the middle one unused.
  info.clearValueCount = clearCount;
  info.pClearValues = clears;
  // Inline contents mean the draws go straight into this command buffer, not into secondary ones.
  // The caller ends the pass.
  vkCmdBeginRenderPass(commandBuffer, &info, VK_SUBPASS_CONTENTS_INLINE);
}

void recordImageBarrier(VkCommandBuffer commandBuffer, VkPipelineStageFlags sourceStage,
                        VkPipelineStageFlags destinationStage,
                        const VkImageMemoryBarrier& barrier) {
  // The arguments after the stages are the dependency flags, then the counted lists of global,
  // buffer and image barriers; only the last is filled.
  vkCmdPipelineBarrier(commandBuffer, sourceStage, destinationStage, 0, 0, nullptr, 0, nullptr, 1,
                       &barrier);
}

void recordBufferBarrier(VkCommandBuffer commandBuffer, VkPipelineStageFlags sourceStage,
                         VkPipelineStageFlags destinationStage,
                         const VkBufferMemoryBarrier& barrier) {
  // Here the middle list, for buffers, holds the one entry.
  vkCmdPipelineBarrier(commandBuffer, sourceStage, destinationStage, 0, 0, nullptr, 1, &barrier, 0,
                       nullptr);
}

// The order is fixed: memory needs are known only once the image exists, and a view can be made
// only after the memory is bound.
void createImageWithMemory(const DeviceContext& context, const VkImageCreateInfo& info,
                           VkImage& image, VkDeviceMemory& memory, const char* imageFailure,
                           const char* memoryFailure) {
  vkCheck(vkCreateImage(context.device, &info, nullptr, &image), imageFailure);
  VkMemoryRequirements requirements{};
  vkGetImageMemoryRequirements(context.device, image, &requirements);
  VkMemoryAllocateInfo allocInfo{};
  allocInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  // The driver's figure may exceed width times height times texel size because of padding and
  // alignment.
  allocInfo.allocationSize = requirements.size;
  // Each set bit of memoryTypeBits marks a usable type index: binary 0110 admits types 1 and 2.
  // The chosen type must also be device local, so the host may be unable to map it and pixels
  // arrive by copy commands.
  allocInfo.memoryTypeIndex =
      context.findMemoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  vkCheck(vkAllocateMemory(context.device, &allocInfo, nullptr, &memory), memoryFailure);
  // Offset 0 because the allocation serves this image alone. If binding throws, both handles are
  // already set and both need releasing.
  vkCheck(vkBindImageMemory(context.device, image, memory, 0), "Failed to bind image to memory!");
}
