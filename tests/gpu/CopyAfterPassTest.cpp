// On the simulated device: a copy or blit that reads an image which a render pass ended in
// another layout, recorded where nothing orders it after that final layout transition, is
// refused (README, "Simulated devices"). The program's own runs on the simulated device check
// that nothing it records is refused (test_simulated_headless_capture.sh); this is the case that
// shows the layer sees the passes and the copies at all.
#include "tests/gpu/GpuTest.h"
#include "vulkan/CreateInfos.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class CopyAfterPassTest : public GpuTest {};

// Selects the command that reads the drawn image. A new value needs a row in cases and a branch in
// the switch; without the branch no read is recorded and the search for the refusal fails.
enum class Read { CopyToBuffer, CopyImage, Blit };

// The pass has only the implicit dependency to VK_SUBPASS_EXTERNAL, which ends at
// BOTTOM_OF_PIPE, and the barrier before the read waits on the transfer stage alone, which does
// not chain with it.
TEST_F(CopyAfterPassTest, SimulatedDeviceRefusesAReadNotOrderedAfterThePassesFinalLayout) {
  // Only the variable's presence counts, so an empty value also runs the test. Without the layer
  // nothing would print the refusal or fail the submission.
  if (std::getenv("SOLVENNE_SIMULATED_PROFILE") == nullptr) {
    GTEST_SKIP() << "needs the simulated-device layer (scripts/simulated-device.sh)";
  }
  struct Case {
    Read read;
    // Command name as the layer prints it in front of a colon; it also labels the trace.
    const char* call;
  };
  const Case cases[] = {
      {Read::CopyToBuffer, "vkCmdCopyImageToBuffer"},
      {Read::CopyImage, "vkCmdCopyImage"},
      {Read::Blit, "vkCmdBlitImage"},
  };
  const VkDevice device = context().device;
  constexpr VkFormat kFormat = VK_FORMAT_R8G8B8A8_UNORM;
  constexpr VkExtent2D kExtent{16, 16};
  constexpr VkImageSubresourceRange kColour{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

  // The pass itself moves the image to the transfer-source layout when it ends. The reads below
  // rely on that transition, and it is the one they are not ordered after.
  const VkAttachmentDescription attachment =
      makeAttachment(kFormat, VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_LOAD_OP_CLEAR,
                     VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  const VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  const VkSubpassDescription subpass = makeSubpass(&colour, nullptr);
  // The null pointer and zero leave the pass without explicit dependencies. One that led to the
  // transfer stage would order the read, and there would be nothing to refuse.
  const VkRenderPassCreateInfo passInfo = makeRenderPassInfo(&attachment, 1, &subpass, nullptr, 0);
  VkRenderPass renderPass = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateRenderPass(device, &passInfo, nullptr, &renderPass), VK_SUCCESS);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Each case draws into an image of its own and reads it into another or into a buffer.
    VkImage image = VK_NULL_HANDLE;
    VkImage target = VK_NULL_HANDLE;
    VkDeviceMemory imageMemory = VK_NULL_HANDLE;
    VkDeviceMemory targetMemory = VK_NULL_HANDLE;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory bufferMemory = VK_NULL_HANDLE;
    // The pass needs the colour-attachment usage and the read needs transfer-source; dropping
    // either would bring up a different validation error from the one under test.
    createImageWithMemory(
        context(),
        makeImageInfo(kFormat, kExtent,
                      VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT),
        image, imageMemory, "Failed to create the drawn image!");
    createImageWithMemory(context(),
                          makeImageInfo(kFormat, kExtent, VK_IMAGE_USAGE_TRANSFER_DST_BIT), target,
                          targetMemory, "Failed to create the copy's image!");
    // Four bytes for each R8G8B8A8 texel: 16 * 16 * 4 = 1024.
    context().createBuffer(VkDeviceSize{kExtent.width} * kExtent.height * 4,
                           VK_BUFFER_USAGE_TRANSFER_DST_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                           buffer, bufferMemory);
    const VkImageViewCreateInfo viewInfo =
        makeImageViewInfo(image, VK_IMAGE_VIEW_TYPE_2D, kFormat, VK_IMAGE_ASPECT_COLOR_BIT);
    VkImageView view = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateImageView(device, &viewInfo, nullptr, &view), VK_SUCCESS);
    const VkFramebufferCreateInfo framebufferInfo =
        makeFramebufferInfo(renderPass, &view, 1, kExtent);
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateFramebuffer(device, &framebufferInfo, nullptr, &framebuffer), VK_SUCCESS);

    VkCommandBufferAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocateInfo.commandPool = context().commandPool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    ASSERT_EQ(vkAllocateCommandBuffers(device, &allocateInfo, &commands), VK_SUCCESS);
    VkCommandBufferBeginInfo beginInfo{};
    beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    ASSERT_EQ(vkBeginCommandBuffer(commands, &beginInfo), VK_SUCCESS);
    // Prepares the destination of the image copy and the blit before the pass, so that the drawn
    // image is the only one with an ordering problem. The old contents may be dropped, hence the
    // undefined layout, and there is no earlier access to wait for. The buffer case records it
    // too, without using the image.
    recordImageBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                       makeImageBarrier(target, VK_IMAGE_LAYOUT_UNDEFINED,
                                        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                                        VK_ACCESS_TRANSFER_WRITE_BIT, kColour));
    VkClearValue clear{};
    clear.color = {{0.25f, 0.5f, 0.75f, 1.0f}};
    // No draw is needed: the clear on load and the store already write the image, and ending the
    // pass makes the layout transition.
    beginRenderPass(commands, renderPass, framebuffer, kExtent, &clear, 1);
    vkCmdEndRenderPass(commands);
    // A global barrier: it names no image and changes no layout. Its source covers transfer
    // writes, not the pass's colour writes.
    VkMemoryBarrier transferOnly{};
    transferOnly.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    transferOnly.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    transferOnly.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                         0, 1, &transferOnly, 0, nullptr, 0, nullptr);
    const VkImageSubresourceLayers layers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    // Both the count and the capture start right before the read, so what they collect belongs to
    // that one command. Keep ASSERT macros out of the stretch up to GetCapturedStderr: they return
    // from the test and would leave standard error captured.
    const uint32_t messagesBefore = validationMessageCount();
    ::testing::internal::CaptureStderr();
    switch (c.read) {
    case Read::CopyToBuffer: {
      VkBufferImageCopy region{};
      region.imageSubresource = layers;
      // Row length and image height stay zero, which means tightly packed rows, so the region
      // fills exactly the 1024 bytes of the buffer.
      region.imageExtent = {kExtent.width, kExtent.height, 1};
      vkCmdCopyImageToBuffer(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1,
                             &region);
      break;
    }
    case Read::CopyImage: {
      VkImageCopy region{};
      region.srcSubresource = layers;
      region.dstSubresource = layers;
      region.extent = {kExtent.width, kExtent.height, 1};
      vkCmdCopyImage(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
      break;
    }
    case Read::Blit: {
      VkImageBlit region{};
      region.srcSubresource = layers;
      region.dstSubresource = layers;
      // The first offset of each pair stays zero. Source and destination boxes are equal, so the
      // blit does not scale.
      region.srcOffsets[1] = {static_cast<int32_t>(kExtent.width),
                              static_cast<int32_t>(kExtent.height), 1};
      region.dstOffsets[1] = region.srcOffsets[1];
      vkCmdBlitImage(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, VK_FILTER_NEAREST);
      break;
    }
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    // The validation layer above, with its synchronization checks on, reports the same read.
    if (const uint32_t reported = validationMessageCount() - messagesBefore; reported > 0) {
      // This block runs only if the validation layer spoke. The message has to be accounted for
      // with allowMessages, because TearDown fails a test whose message count has moved.
      EXPECT_EQ(reported, 1u);
      EXPECT_NE(lastValidationMessage().find("SYNC-HAZARD-READ-AFTER-WRITE"), std::string::npos)
          << lastValidationMessage();
      allowMessages(reported);
    }
    // The refusal does not surface here: recording still ends with success, and the error comes at
    // submission.
    ASSERT_EQ(vkEndCommandBuffer(commands), VK_SUCCESS);
    // The colon after the name matters: vkCmdCopyImage is also the beginning of
    // vkCmdCopyImageToBuffer, and without it a message about the latter would match the former.
    EXPECT_NE(said.find(std::string("simulated device: Validation Error: [ "
                                    "SIMULATED-copy-before-final-layout ] ") +
                        c.call + ":"),
              std::string::npos)
        << "standard error: " << said;

    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    EXPECT_EQ(vkQueueSubmit(context().graphicsQueue, 1, &submit, VK_NULL_HANDLE),
              VK_ERROR_VALIDATION_FAILED_EXT);
    // Nothing may be in use by the queue when it is destroyed. After the wait, each object goes
    // before what it was built on: framebuffer, view, then image, and every image or buffer before
    // its memory.
    vkQueueWaitIdle(context().graphicsQueue);
    vkFreeCommandBuffers(device, context().commandPool, 1, &commands);
    vkDestroyFramebuffer(device, framebuffer, nullptr);
    vkDestroyImageView(device, view, nullptr);
    vkDestroyBuffer(device, buffer, nullptr);
    vkFreeMemory(device, bufferMemory, nullptr);
    vkDestroyImage(device, target, nullptr);
    vkFreeMemory(device, targetMemory, nullptr);
    vkDestroyImage(device, image, nullptr);
    vkFreeMemory(device, imageMemory, nullptr);
  }
  // Shared by all three cases, so it outlives the loop.
  vkDestroyRenderPass(device, renderPass, nullptr);
}

} // namespace
