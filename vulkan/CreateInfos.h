#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

class DeviceContext;

// Create-info records and barriers, filled the one way this program uses them.

// A 2D, optimal-tiling, exclusive image that starts in the undefined layout.
VkImageCreateInfo makeImageInfo(VkFormat format, VkExtent2D extent, VkImageUsageFlags usage,
                                uint32_t mipLevels = 1, uint32_t arrayLayers = 1,
                                VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT,
                                VkImageCreateFlags flags = 0);
// A view of every level and layer given, with the identity swizzle.
VkImageViewCreateInfo makeImageViewInfo(VkImage image, VkImageViewType type, VkFormat format,
                                        VkImageAspectFlags aspect, uint32_t mipLevels = 1,
                                        uint32_t arrayLayers = 1);
// A sampler with one filter and one address mode for all three axes, no anisotropy, no
// comparison and a single level; callers change what differs.
VkSamplerCreateInfo makeSamplerInfo(VkFilter filter, VkSamplerAddressMode addressMode);
// A layout transition (or a plain dependency when both layouts are equal) of range of image.
VkImageMemoryBarrier makeImageBarrier(VkImage image, VkImageLayout oldLayout,
                                      VkImageLayout newLayout, VkAccessFlags sourceAccess,
                                      VkAccessFlags destinationAccess,
                                      VkImageSubresourceRange range);
// An attachment that starts undefined and whose stencil is neither loaded nor stored.
VkAttachmentDescription makeAttachment(VkFormat format, VkSampleCountFlagBits samples,
                                       VkAttachmentLoadOp loadOp, VkAttachmentStoreOp storeOp,
                                       VkImageLayout finalLayout);
// A graphics subpass with at most one colour attachment (and its resolve target) and a depth
// attachment; null for those it has not.
VkSubpassDescription makeSubpass(const VkAttachmentReference* color,
                                 const VkAttachmentReference* depth,
                                 const VkAttachmentReference* resolve = nullptr);
// A dependency between two subpasses (either may be VK_SUBPASS_EXTERNAL): the stages and
// accesses of the first that those of the second wait for.
VkSubpassDependency makeDependency(uint32_t sourceSubpass, uint32_t destinationSubpass,
                                   VkPipelineStageFlags sourceStages,
                                   VkPipelineStageFlags destinationStages,
                                   VkAccessFlags sourceAccess, VkAccessFlags destinationAccess,
                                   VkDependencyFlags flags = 0);
// A render pass of one subpass over count attachments, with its dependencies. The record points
// at what it is given, which must outlive it.
VkRenderPassCreateInfo makeRenderPassInfo(const VkAttachmentDescription* attachments,
                                          uint32_t attachmentCount,
                                          const VkSubpassDescription* subpass,
                                          const VkSubpassDependency* dependencies,
                                          uint32_t dependencyCount);
// A one-layer framebuffer of extent over count views.
VkFramebufferCreateInfo makeFramebufferInfo(VkRenderPass renderPass, const VkImageView* views,
                                            uint32_t count, VkExtent2D extent);
// A dependency on size bytes of buffer from offset (all of it by default), on one queue family.
VkBufferMemoryBarrier makeBufferBarrier(VkBuffer buffer, VkAccessFlags sourceAccess,
                                        VkAccessFlags destinationAccess, VkDeviceSize offset = 0,
                                        VkDeviceSize size = VK_WHOLE_SIZE);
// Begins renderPass on framebuffer over the whole of extent, clearing with clears, inline.
void beginRenderPass(VkCommandBuffer commandBuffer, VkRenderPass renderPass,
                     VkFramebuffer framebuffer, VkExtent2D extent, const VkClearValue* clears,
                     uint32_t clearCount);
// Records one image barrier between the two stages.
void recordImageBarrier(VkCommandBuffer commandBuffer, VkPipelineStageFlags sourceStage,
                        VkPipelineStageFlags destinationStage, const VkImageMemoryBarrier& barrier);
// Records one buffer barrier between the two stages.
void recordBufferBarrier(VkCommandBuffer commandBuffer, VkPipelineStageFlags sourceStage,
                         VkPipelineStageFlags destinationStage,
                         const VkBufferMemoryBarrier& barrier);

// Creates image from info, then device-local memory for it, allocated and bound. Each step
// throws its own message; on failure the image created so far is left to the caller's destroy.
void createImageWithMemory(const DeviceContext& context, const VkImageCreateInfo& info,
                           VkImage& image, VkDeviceMemory& memory, const char* imageFailure,
                           const char* memoryFailure = "Failed to allocate image memory!");
