/*
 * Checks descriptor layouts, pools and sets, first by their recorded values and then by running a
 * compute shader through them. SlotBuffers holds the buffers of one frame slot, and
 * ComputeGroupTest sets up a pipeline, a pool and two such slots. A group allocates one set per
 * slot, queues writes that point at a slot's buffer infos, applies them with update, and is bound
 * before the dispatch. The output buffer is then read back and compared with the same arithmetic
 * done on the host. Misuse that yields no wrong value is caught by the validation message count in
 * GpuTest::TearDown.
 */
#include "resources/Buffer.h"
#include "tests/gpu/GpuTest.h"
#include "tests/gpu/ResourceReadback.h"
#include "vulkan/ComputePipeline.h"
#include "vulkan/Descriptors.h"
#include "vulkan/GraphicsPipeline.h"
#include "vulkan/Swapchain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class DescriptorTest : public GpuTest {};

TEST_F(DescriptorTest, BindingsAreNumberedInCallOrderAndListedOncePerBinding) {
  DescriptorSetLayout layout(&context());
  layout.addBinding(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT, 1);
  layout.addBinding(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_VERTEX_BIT, 2);
  layout.addBinding(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT, 1);

  ASSERT_EQ(layout.bindings.size(), 3u);
  // The second binding is an array of two descriptors; it still takes one binding number and one
  // entry in bindingTypes.
  const uint32_t counts[] = {1, 2, 1};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(layout.bindings[i].binding, i);
    EXPECT_EQ(layout.bindings[i].descriptorCount, counts[i]);
    EXPECT_EQ(layout.bindings[i].pImmutableSamplers, nullptr);
  }
  EXPECT_EQ(layout.bindingTypes(),
            (std::vector<VkDescriptorType>{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                           VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
                                           VK_DESCRIPTOR_TYPE_STORAGE_BUFFER}));
  layout.create();
  EXPECT_NE(layout.layout, VK_NULL_HANDLE);
  layout.destroy();
  EXPECT_EQ(layout.layout, VK_NULL_HANDLE);
}

TEST_F(DescriptorTest, PoolHasOneSizeRecordPerListedTypeAnd256SetsPerDescriptor) {
  struct Case {
    std::vector<VkDescriptorType> types;
    uint32_t count;
    uint32_t maxSets;
  };
  // maxSets follows the count alone, not the number of types: 512 * 256 = 131072 and 128 * 256 =
  // 32768. The repeated uniform type in the first case must give two records, not a merged one.
  const Case cases[] = {
      {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
        VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER},
       512,
       131'072},
      {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER}, 128, 32'768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    std::vector<VkDescriptorPoolSize> sizes;
    const VkDescriptorPoolCreateInfo info = descriptorPoolInfo(c.types, c.count, sizes);
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(info.maxSets, c.maxSets);
    ASSERT_EQ(info.poolSizeCount, c.types.size());
    for (size_t i = 0; i < c.types.size(); ++i) {
      EXPECT_EQ(info.pPoolSizes[i].type, c.types[i]);
      EXPECT_EQ(info.pPoolSizes[i].descriptorCount, c.count);
    }
    DescriptorPool pool(&context());
    pool.create(c.types, c.count);
    EXPECT_NE(pool.pool, VK_NULL_HANDLE);
    pool.destroy();
    EXPECT_EQ(pool.pool, VK_NULL_HANDLE);
  }
}

// Input, parameters and output of the scale-and-offset shader for one frame slot.
struct SlotBuffers {
  // Only ties the buffers to the device; init creates them.
  explicit SlotBuffers(DeviceContext& context)
      : params(&context), input(&context), output(&context) {}

  void init(const std::vector<float>& values, float scale, float offset) {
    void* mapped = nullptr;
    // Eight bytes: the scale, then the offset, in the order the shader reads them.
    params.initUniform(&mapped, 2 * sizeof(float));
    // Written through the mapping with no flush: the memory is coherent.
    const float block[2] = {scale, offset};
    std::memcpy(mapped, block, sizeof(block));
    const VkDeviceSize size = values.size() * sizeof(float);
    input.init(values.data(), size, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    // Starting from zeros makes an output that no dispatch has written recognisable.
    const std::vector<float> zeros(values.size(), 0.0f);
    // Transfer-source usage is what lets readBuffer copy the output back.
    output.init(zeros.data(), size,
                VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    // Can be taken only now, as the buffer handles do not exist before init.
    paramsInfo = params.descriptorInfo();
    inputInfo = input.descriptorInfo();
    outputInfo = output.descriptorInfo();
  }

  // Call it after the dispatch has finished. The bytes are copied into floats rather than
  // reinterpreted in place.
  std::vector<float> result(const DeviceContext& context) const {
    const std::vector<uint8_t> bytes = readBuffer(context, output.buffer, output.size);
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
  }

  void destroy() {
    params.destroy();
    input.destroy();
    output.destroy();
  }

  Buffer params;
  Buffer input;
  Buffer output;
  // Queued descriptor writes keep pointers to these three infos, so the object must neither move
  // nor go away between a write call and update.
  VkDescriptorBufferInfo paramsInfo{};
  VkDescriptorBufferInfo inputInfo{};
  VkDescriptorBufferInfo outputInfo{};
};

// The members are constructed with the fixture, while most of the device objects are made in SetUp
// and released in TearDown.
class ComputeGroupTest : public DescriptorTest {
protected:
  void SetUp() override {
    // Comes first because it notes the message count, so messages from the set-up below count
    // against the test.
    DescriptorTest::SetUp();
    // Must precede the pool: init fills the set layout whose binding types size it.
    pipeline.init();
    // A count of 2 gives every binding one descriptor for each of the two slots.
    pool.create(pipeline.descriptorSetLayout->bindingTypes(), 2);
    for (uint32_t slot = 0; slot < 2; ++slot) {
      // Slot 0 gets scale 2 and offset 0, slot 1 scale 3 and offset 10, so results from the wrong
      // parameters differ.
      slots[slot].init(values, static_cast<float>(slot + 2), 10.0f * static_cast<float>(slot));
    }
  }

  void TearDown() override {
    for (SlotBuffers& slot : slots) {
      slot.destroy();
    }
    pool.destroy();
    pipeline.destroy();
    // Comes last, so that messages caused by the destruction above are checked too.
    DescriptorTest::TearDown();
  }

  // Queues the three writes of one slot and applies them.
  void writeSlot(DescriptorSet& group, uint32_t slot) {
    // Bindings 0, 1 and 2 follow the pipeline's layout of one uniform and two storage buffers. The
    // last argument selects the set.
    group.writeUniformBuffer(&slots[slot].paramsInfo, 0, slot);
    group.writeStorageBuffer(&slots[slot].inputInfo, 1, slot);
    group.writeStorageBuffer(&slots[slot].outputInfo, 2, slot);
    group.update();
  }

  std::vector<float> expected(uint32_t slot) const {
    std::vector<float> out;
    for (float v : values) {
      // For the first value, -7, slot 0 gives -14 and slot 1 gives -21 + 10 = -11. All values are
      // multiples of one half and small, so floats hold them exactly and the tests can compare
      // with plain equality.
      out.push_back(v * static_cast<float>(slot + 2) + 10.0f * static_cast<float>(slot));
    }
    return out;
  }

  // One hundred values from -7 to 42.5 in steps of 0.5.
  std::vector<float> values = [] {
    std::vector<float> v(100);
    for (size_t i = 0; i < v.size(); ++i) {
      v[i] = static_cast<float>(i) * 0.5f - 7.0f;
    }
    return v;
  }();
  ComputePipeline pipeline{compileTestShader("scale_offset.comp", scratchDir()), &context()};
  DescriptorPool pool{&context()};
  SlotBuffers slots[2] = {SlotBuffers(context()), SlotBuffers(context())};
};

TEST_F(ComputeGroupTest, PipelineLayoutIsOneUniformAndTwoStorageBuffersForCompute) {
  const auto& bindings = pipeline.descriptorSetLayout->bindings;
  ASSERT_EQ(bindings.size(), 3u);
  EXPECT_EQ(pipeline.descriptorSetLayout->bindingTypes(),
            (std::vector<VkDescriptorType>{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
                                           VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                           VK_DESCRIPTOR_TYPE_STORAGE_BUFFER}));
  for (const auto& binding : bindings) {
    EXPECT_EQ(binding.stageFlags, static_cast<VkShaderStageFlags>(VK_SHADER_STAGE_COMPUTE_BIT));
    EXPECT_EQ(binding.descriptorCount, 1u);
  }
  EXPECT_NE(pipeline.pipelineLayout, VK_NULL_HANDLE);
  EXPECT_NE(pipeline.pipeline, VK_NULL_HANDLE);
}

// Each slot's set points at its own buffers, so a dispatch with set index 1 writes only
// slot 1's output, scaled by slot 1's parameters.
TEST_F(ComputeGroupTest, DispatchUsesTheSetOfTheBoundSlot) {
  // A group belongs to one kind of pipeline: the graphics one is null here, which makes it a
  // compute group.
  DescriptorSet group(&context(), &pool, nullptr, &pipeline);
  group.allocate(2);
  ASSERT_EQ(group.sets.size(), 2u);
  EXPECT_NE(group.sets[0], group.sets[1]);

  group.update(); // nothing queued
  // A write is only queued at first, which lets the test look at its target set, binding and info
  // pointer.
  group.writeUniformBuffer(&slots[1].paramsInfo, 0, 1);
  ASSERT_EQ(group.pendingWrites.size(), 1u);
  EXPECT_EQ(group.pendingWrites[0].dstSet, group.sets[1]);
  EXPECT_EQ(group.pendingWrites[0].dstBinding, 0u);
  EXPECT_EQ(group.pendingWrites[0].pBufferInfo, &slots[1].paramsInfo);
  // Drops the probe write, since writeSlot queues the same one again.
  group.pendingWrites.clear();
  writeSlot(group, 0);
  writeSlot(group, 1);
  EXPECT_TRUE(group.pendingWrites.empty());

  const std::vector<float> zeros(values.size(), 0.0f);
  // Slot 1 runs first, while slot 0's output is still all zeros and a stray write to it would
  // show.
  for (uint32_t slot : {1u, 0u}) {
    SCOPED_TRACE(slot);
    VkCommandBuffer commandBuffer = context().beginSingleTimeCommands();
    vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.pipeline);
    group.bind(commandBuffer, slot);
    // The two workgroups together have to cover all 100 values, because the comparison includes
    // every one.
    vkCmdDispatch(commandBuffer, 2, 1, 1);
    context().endSingleTimeCommands(commandBuffer);
    EXPECT_EQ(slots[slot].result(context()), expected(slot));
    if (slot == 1) {
      EXPECT_EQ(slots[0].result(context()), zeros);
    }
  }
}

// A graphics group binds at the graphics bind point with the graphics layout: binding one whose
// layout does not fit the compute pipeline between the compute bind and the dispatch must leave
// the compute set in place (the layer would report the dispatch otherwise).
TEST_F(ComputeGroupTest, GraphicsGroupBindsAtTheGraphicsBindPoint) {
  // One vertex-stage uniform does not match the compute layout's three bindings, so a mix-up of
  // the two would not pass unnoticed.
  DescriptorSetLayout graphicsLayout(&context());
  graphicsLayout.addBinding(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_VERTEX_BIT, 1);
  graphicsLayout.create();
  VkPipelineLayoutCreateInfo layoutInfo{};
  layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  layoutInfo.setLayoutCount = 1;
  layoutInfo.pSetLayouts = &graphicsLayout.layout;
  const QualitySettings quality;
  // Needed to construct the GraphicsPipeline. No graphics pipeline object is created: the group
  // needs just the two layouts, which are filled in by hand.
  Swapchain swapchain(window(), context(), quality);
  GraphicsPipeline graphics(context(), swapchain);
  graphics.setLayout = &graphicsLayout;
  ASSERT_EQ(vkCreatePipelineLayout(context().device, &layoutInfo, nullptr, &graphics.layout),
            VK_SUCCESS);
  DescriptorPool graphicsPool(&context());
  graphicsPool.create(graphicsLayout.bindingTypes(), 2);

  DescriptorSet graphicsGroup(&context(), &graphicsPool, &graphics, nullptr);
  graphicsGroup.allocate(2);
  // The software driver reads every descriptor of a bound set, so none is left unwritten.
  graphicsGroup.writeUniformBuffer(&slots[1].paramsInfo, 0, 1);
  graphicsGroup.update();
  DescriptorSet computeGroup(&context(), &pool, nullptr, &pipeline);
  computeGroup.allocate(2);
  // Slot 1 of this group stays unwritten, as only slot 0 is bound.
  writeSlot(computeGroup, 0);

  VkCommandBuffer commandBuffer = context().beginSingleTimeCommands();
  vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.pipeline);
  computeGroup.bind(commandBuffer, 0);
  graphicsGroup.bind(commandBuffer, 1);
  vkCmdDispatch(commandBuffer, 2, 1, 1);
  context().endSingleTimeCommands(commandBuffer);
  EXPECT_EQ(slots[0].result(context()), expected(0));

  graphicsPool.destroy();
  // Created directly by this test, so it is destroyed directly as well.
  vkDestroyPipelineLayout(context().device, graphics.layout, nullptr);
  graphicsLayout.destroy();
}

// The software driver does not report an exhausted pool (Vulkan 1.0 makes over-allocation invalid
// usage, so the layer would), so the pool is filled to exactly what its sizes allow: any shortfall
// in descriptors or sets would be reported by the layer.
TEST_F(ComputeGroupTest, PoolServesExactlyWhatItsSizesAllow) {
  // Types {uniform, storage, storage} with count 1: one uniform and two storage descriptors.
  DescriptorPool small(&context());
  small.create(pipeline.descriptorSetLayout->bindingTypes(), 1);
  DescriptorSet group(&context(), &small, nullptr, &pipeline);
  group.allocate(1);
  EXPECT_NE(group.sets[0], VK_NULL_HANDLE);

  // 256 sets per descriptor of the count; sets of an empty layout use no descriptors.
  ComputePipeline empty("unused.spv", &context());
  // Creates the layout without calling init, so it has no bindings and the shader file is not
  // opened.
  empty.descriptorSetLayout->create();
  DescriptorPool setsOnly(&context());
  setsOnly.create({VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER}, 1);
  DescriptorSet many(&context(), &setsOnly, nullptr, &empty);
  // Exactly the limit: a count of 1 allows 1 * 256 sets.
  many.allocate(256);
  EXPECT_EQ(many.sets.size(), 256u);

  setsOnly.destroy();
  empty.destroy();
  small.destroy();
}

TEST_F(DescriptorTest, ComputePipelineWithoutItsShaderFileFails) {
  // scratchDir has just been emptied, so the file cannot exist.
  ComputePipeline pipeline(scratchDir() + "/missing.comp.spv", &context());
  try {
    pipeline.init();
    ADD_FAILURE() << "init succeeded";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "failed to open file!");
  }
  // destroy must also accept a pipeline whose init threw partway.
  pipeline.destroy();
}

} // namespace
