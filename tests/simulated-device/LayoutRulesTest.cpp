/*
 * Tests the rules that decide whether a copy from a render pass attachment is ordered after the
 * pass's final layout transition, using hand-built Vulkan structures and no device. describePass
 * condenses a render pass into a PassEnd: which attachments change layout at the end, and which
 * stages its outgoing dependency reaches. CommandBufferLayouts is then fed passes, barriers and
 * copies in recording order and answers each copy with the transition that blocks it, if there is
 * one. The chains function decides whether a barrier continues from a pass, and the last test
 * covers the text reported for a refused copy.
 */
#include "tools/simulated-device/LayoutRules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace simulated;

namespace {

// Makes distinct handle values for comparison; they refer to no object and must not reach a real
// Vulkan call. The cast relies on handle types being pointers, as they are on 64-bit platforms.
template <typename Handle> Handle fakeHandle(uintptr_t value) {
  return reinterpret_cast<Handle>(value);
}

// Only the layouts are filled in; format, sample count and load and store operations stay zero
// because these tests vary nothing but the final layout.
VkAttachmentDescription attachment(VkImageLayout finalLayout) {
  VkAttachmentDescription description{};
  description.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  description.finalLayout = finalLayout;
  return description;
}

// A dependency from subpass 0 to whatever follows the pass. The destination stages are its second
// scope, the part a later barrier must meet in order to chain; access masks stay zero.
VkSubpassDependency toExternal(VkPipelineStageFlags dstStages) {
  VkSubpassDependency dependency{};
  dependency.srcSubpass = 0;
  dependency.dstSubpass = VK_SUBPASS_EXTERNAL;
  dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  dependency.dstStageMask = dstStages;
  return dependency;
}

// The result points into the three vectors and owns nothing, so it is valid only while they live.
// Passing braced lists works when describePass is called in the same expression, as below; keeping
// the result in a variable would leave it dangling.
VkRenderPassCreateInfo passInfo(const std::vector<VkAttachmentDescription>& attachments,
                                const std::vector<VkSubpassDescription>& subpasses,
                                const std::vector<VkSubpassDependency>& dependencies) {
  VkRenderPassCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
  info.attachmentCount = static_cast<uint32_t>(attachments.size());
  info.pAttachments = attachments.data();
  info.subpassCount = static_cast<uint32_t>(subpasses.size());
  info.pSubpasses = subpasses.data();
  info.dependencyCount = static_cast<uint32_t>(dependencies.size());
  info.pDependencies = dependencies.data();
  return info;
}

// One subpass drawing into attachment 0, which ends in `finalLayout`.
PassEnd colourPass(VkImageLayout finalLayout,
                   const std::vector<VkSubpassDependency>& dependencies) {
  // The subpass points at this reference, so both must stay alive until describePass returns.
  const VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &colour;
  return describePass(passInfo({attachment(finalLayout)}, {subpass}, dependencies));
}

} // namespace

// finalTransition holds one flag per attachment, true when the layout of its last use in the pass
// differs from its finalLayout. externalStages gathers the destination stages of the dependencies
// that leave the pass.
TEST(LayoutRulesTest, APassTransitionsTheAttachmentsItEndsInAnotherLayout) {
  // Without a dependency to VK_SUBPASS_EXTERNAL (one from it does not count) the transition is
  // in the implicit dependency, which ends at BOTTOM_OF_PIPE.
  VkSubpassDependency fromExternal = toExternal(VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
  // The helper builds an outgoing dependency, so its ends are swapped here to make an incoming
  // one.
  fromExternal.srcSubpass = VK_SUBPASS_EXTERNAL;
  fromExternal.dstSubpass = 0;
  const PassEnd implicit = colourPass(VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, {fromExternal});
  EXPECT_EQ(implicit.finalTransition, std::vector<bool>{true});
  EXPECT_EQ(implicit.externalStages, VkPipelineStageFlags{VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT});
  EXPECT_FALSE(implicit.explicitDependency);

  // The opposite mix: the attachment is already in its final layout, so there is no transition,
  // yet the explicit dependency still supplies the stages.
  const PassEnd inPlace = colourPass(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                     {toExternal(VK_PIPELINE_STAGE_TRANSFER_BIT)});
  EXPECT_EQ(inPlace.finalTransition, std::vector<bool>{false});
  EXPECT_EQ(inPlace.externalStages, VkPipelineStageFlags{VK_PIPELINE_STAGE_TRANSFER_BIT});
  EXPECT_TRUE(inPlace.explicitDependency);

  // A multisampled target resolved into an image read by a copy; an attachment no subpass uses
  // is not transitioned; the layout that counts is that of the last subpass using it.
  const VkAttachmentReference target{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  const VkAttachmentReference depth{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
  const VkAttachmentReference resolve{2, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  const VkAttachmentReference read{2, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  // The first subpass draws to attachment 0, resolves it into 2 and uses 1 for depth. Attachment 3
  // appears in the list below but in no subpass.
  VkSubpassDescription draw{};
  draw.colorAttachmentCount = 1;
  draw.pColorAttachments = &target;
  draw.pResolveAttachments = &resolve;
  draw.pDepthStencilAttachment = &depth;
  // A second subpass reads the resolved image as an input attachment, which makes shader-read the
  // last layout attachment 2 is used in.
  VkSubpassDescription post{};
  post.inputAttachmentCount = 1;
  post.pInputAttachments = &read;
  const std::vector<VkAttachmentDescription> attachments = {
      attachment(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL),
      attachment(VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL),
      attachment(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL), attachment(VK_IMAGE_LAYOUT_GENERAL)};
  const PassEnd resolved = describePass(passInfo(attachments, {draw},
                                                 {toExternal(VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT),
                                                  toExternal(VK_PIPELINE_STAGE_TRANSFER_BIT)}));
  // Only attachment 2 changes, from colour attachment to transfer source. Attachment 3 has a
  // differing final layout too, but no use to compare it with. The stages of the two outgoing
  // dependencies are combined.
  EXPECT_EQ(resolved.finalTransition, (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(resolved.externalStages, VkPipelineStageFlags{VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                                                          VK_PIPELINE_STAGE_TRANSFER_BIT});
  const std::vector<VkAttachmentDescription> readLater = {
      attachment(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL),
      attachment(VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL),
      attachment(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)};
  // Attachment 2 is resolved as a colour attachment and then read as shader-read, which equals its
  // final layout. Judged by its first use it would wrongly count as a transition.
  EXPECT_EQ(describePass(passInfo(readLater, {draw, post}, {})).finalTransition,
            (std::vector<bool>{false, false, false}));
}

// Stage masks are compared as execution scopes, not just as bits. As a destination, BOTTOM_OF_PIPE
// covers no real work, so only a barrier from that stage or from ALL_COMMANDS meets it.
// ALL_GRAPHICS includes colour output from either side.
TEST(LayoutRulesTest, ABarrierChainsWhenItsFirstScopeMeetsThePassSecondScope) {
  struct Case {
    VkPipelineStageFlags pass;
    VkPipelineStageFlags barrier;
    bool chained;
  };
  // TOP_OF_PIPE as a destination stands for every later stage, so it meets COMPUTE_SHADER although
  // the two masks share no bit. FRAGMENT_SHADER and TRANSFER have neither a common bit nor such a
  // meaning, so they do not chain.
  const Case cases[] = {
      {VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, false},
      {VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, false},
      {VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, true},
      {VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, true},
      {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, true},
      {VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, false},
      {VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
       VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, true},
      {VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, true},
      {VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, true},
      {VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_HOST_BIT, true},
      {VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chains(c.pass, c.barrier), c.chained)
        << stageNames(c.pass) << " then " << stageNames(c.barrier);
  }
}

// A copy reads the image only once the pass's dependency to VK_SUBPASS_EXTERNAL orders it: at
// the transfer stage itself, or through a barrier recorded after the pass that chains with it
// (and none that changes the layout without); the refusal lasts until the command buffer is
// reset.
TEST(LayoutRulesTest, ACopyMustFollowABarrierThatChainsWithTheFinalTransition) {
  const VkImage image = fakeHandle<VkImage>(0x100);
  const VkImage other = fakeHandle<VkImage>(0x200);
  const VkRenderPass renderPass = fakeHandle<VkRenderPass>(0x300);
  // Ends with a transition from colour attachment to transfer source, ordered only by the implicit
  // dependency and therefore reaching no further than BOTTOM_OF_PIPE.
  const PassEnd implicit = colourPass(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, {});
  const PassEnd toTransfer = colourPass(
      VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
      {toExternal(VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT)});
  const PassEnd toShader = colourPass(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                                      {toExternal(VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT)});
  // The final layout equals the one used in the subpass, so nothing is pending after this pass
  // even without a dependency.
  const PassEnd noTransition = colourPass(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, {});

  // A barrier that does not touch the image under test can still order the copy, because chaining
  // depends on its stages. Changing the layout adds a second demand: the barrier itself must come
  // after the pass's transition.
  struct Barrier {
    VkPipelineStageFlags srcStages;
    bool transitionsImage; // changes the image's layout
  };
  struct Case {
    const char* name;
    // Refers to one of the PassEnd objects above, which therefore have to outlive the table.
    const PassEnd& pass;
    std::vector<Barrier> barriers; // recorded between the pass and the copy
    bool refused;
  };
  // In the fourth row the colour-output barrier does not meet BOTTOM_OF_PIPE but the ALL_COMMANDS
  // one after it does, so the copy is allowed. With the dependency to transfer, a layout change
  // from colour output chains because that stage is in the dependency's mask. The same change from
  // the fragment shader does not, and the copy is refused although the pass alone would have
  // ordered it.
  const Case cases[] = {
      {"implicit dependency, barrier from colour output to the transfer layout",
       implicit,
       {{VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, true}},
       true},
      {"implicit dependency, barrier from colour output",
       implicit,
       {{VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, false}},
       true},
      {"implicit dependency, no barrier", implicit, {}, true},
      {"implicit dependency, then a barrier from every command",
       implicit,
       {{VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, false},
        {VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, false}},
       false},
      {"dependency to transfer: it orders the copy itself", toTransfer, {}, false},
      {"dependency to transfer, a barrier from colour output changes the layout",
       toTransfer,
       {{VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, true}},
       false},
      {"dependency to transfer, a barrier from a shader changes the layout",
       toTransfer,
       {{VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, true}},
       true},
      {"dependency to a shader, barrier from colour output",
       toShader,
       {{VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, false}},
       true},
      {"dependency to a shader, barrier from it",
       toShader,
       {{VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, true}},
       false},
      {"no final transition", noTransition, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own state, since a refusal sticks until a reset.
    CommandBufferLayouts layouts;
    // ALL_COMMANDS would chain with every pass in the table if it were recorded afterwards, so the
    // refused cases also prove that recording order is respected.
    layouts.pipelineBarrier(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, {image}); // before: no matter
    // The image list follows the attachment order, so its first entry belongs to the first
    // finalTransition flag.
    layouts.endRenderPass(renderPass, c.pass, {image});
    for (const Barrier& barrier : c.barriers) {
      // A barrier without a layout change for the image under test names the other image instead,
      // so its stages still take part.
      layouts.pipelineBarrier(barrier.srcStages, barrier.transitionsImage
                                                     ? std::vector<VkImage>{image}
                                                     : std::vector<VkImage>{other});
    }
    // No pass has written the other image, so copying from it is allowed even while the tested one
    // is blocked. It is checked first, before a refusal can be recorded.
    EXPECT_FALSE(layouts.copyFrom(other).has_value());
    const std::optional<PendingTransition> refused = layouts.copyFrom(image);
    EXPECT_EQ(refused.has_value(), c.refused);
    EXPECT_EQ(layouts.refused(), c.refused);
    if (refused) {
      EXPECT_EQ(refused->renderPass, renderPass);
    }
  }

  // A later pass that keeps the image's layout leaves no transition; a reset forgets all.
  CommandBufferLayouts layouts;
  layouts.endRenderPass(renderPass, implicit, {image});
  layouts.endRenderPass(renderPass, noTransition, {image});
  EXPECT_FALSE(layouts.copyFrom(image).has_value());
  layouts.endRenderPass(renderPass, implicit, {image});
  // The reset below proves something only if a refusal really happened before it.
  ASSERT_TRUE(layouts.copyFrom(image).has_value());
  layouts.reset();
  EXPECT_FALSE(layouts.refused());
  EXPECT_FALSE(layouts.copyFrom(image).has_value());
}

// The message has to start with the rule's name and the Vulkan call; rfind with position 0 can
// match at the very start only. It must also be a single line.
TEST(LayoutRulesTest, TheRefusalNamesTheRuleTheCallAndTheImplicitDependency) {
  // A pass without dependencies is used because the text about the implicit one is expected
  // further down.
  const PendingTransition transition{fakeHandle<VkRenderPass>(0x300),
                                     colourPass(VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, {})};
  const std::string line =
      copyBeforeFinalLayoutMessage("vkCmdCopyImageToBuffer", fakeHandle<VkCommandBuffer>(0x10),
                                   fakeHandle<VkImage>(0x100), transition);
  EXPECT_EQ(line.rfind("Validation Error: [ SIMULATED-copy-before-final-layout ] "
                       "vkCmdCopyImageToBuffer: ",
                       0),
            0u);
  EXPECT_NE(line.find("implicit one ends it at BOTTOM_OF_PIPE"), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos);
}
