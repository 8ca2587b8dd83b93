/*
 * Keeps the lighting and view blocks in mapped uniform buffers, one set per slot, so a slot can be
 * rewritten without touching the others. init must run first, because the other methods index the
 * lists it fills. Ambient and sun data are copied there once, while point lights and the view
 * block are refreshed per slot. All slots share one CPU-side view block, which updateCamera copies
 * out whole.
 */
#include "scene/UniformBuffers.h"

#include "scene/Camera.h"
#include "scene/LightingState.h"
#include "shared_constants.h"
#include "vulkan/Descriptors.h"

#include <array>
#include <cstring>
#include <stdexcept>

void UniformBuffers::init(int32_t slots, DeviceContext& context, const LightingState& lighting) {
  const size_t lights = lighting.pointLights.size();
  // An empty list must stop here: lights - 1 below would wrap around and the clamp would then read
  // past the end.
  if (lights < 1) {
    throw std::runtime_error("At least one point light is needed for the lighting uniforms!");
  }

  AmbientUniform ambient{};
  ambient.ambientColor = lighting.ambientColor;
  ambient.ambientStrength = lighting.ambientStrength;
  for (int32_t slot = 0; slot < slots; ++slot) {
    appendUniformBuffer(&context, sizeof(AmbientUniform), ambientBuffers, ambientMapped);
    std::memcpy(ambientMapped.back(), &ambient, sizeof(ambient));
  }

  SunUniform sun{};
  sun.sunColor = lighting.sunColor;
  sun.sunDirection = lighting.sunDirection;
  sun.sunIntensity = lighting.sunIntensity;
  for (int32_t slot = 0; slot < slots; ++slot) {
    appendUniformBuffer(&context, sizeof(SunUniform), sunBuffers, sunMapped);
    std::memcpy(sunMapped.back(), &sun, sizeof(sun));
  }

  // Five lights give a count of 2, one light gives 1.
  view.pointLightCount = static_cast<int32_t>(std::min<size_t>(lights, kPointLightCount));
  for (int32_t slot = 0; slot < slots; ++slot) {
    // Each slot owns exactly two buffers; with one light both hold it.
    for (uint32_t i = 0; i < kPointLightCount; ++i) {
      const PointLight& light = lighting.pointLights[std::min<size_t>(i, lights - 1)];
      appendUniformBuffer(&context, sizeof(PointLight), pointLightBuffers, pointLightMapped);
      std::memcpy(pointLightMapped.back(), &light, sizeof(light));
    }
  }

  for (int32_t slot = 0; slot < slots; ++slot) {
    appendUniformBuffer(&context, sizeof(ViewUniform), viewBuffers, viewMapped);
    std::memcpy(viewMapped.back(), &view, sizeof(view));
  }
  nameSlots(ambientBuffers, "ambient light uniform buffer");
  nameSlots(sunBuffers, "sun uniform buffer");
  // Two point lights per slot: buffer 2s + i holds light i of slot s.
  nameSlots(pointLightBuffers, "point light uniform buffer");
  nameSlots(viewBuffers, "view uniform buffer");
}

void UniformBuffers::updateCamera(const Camera& camera, uint32_t slot) {
  // The inverse view matrix takes the view-space origin to the eye's world position.
  view.cameraPosition = glm::inverse(camera.view) * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  // This copy also delivers toggled switches and the light count to the slot.
  std::memcpy(viewMapped[slot], &view, sizeof(view));
}

// The new count stays in the CPU block until updateCamera next copies it to a slot, so call this
// first for both to land together. Buffers beyond the count keep their old light.
void UniformBuffers::updateLights(const LightingState& lighting, uint32_t slot) {
  const size_t lights = std::min<size_t>(lighting.pointLights.size(), kPointLightCount);
  view.pointLightCount = static_cast<int32_t>(lights);
  for (size_t i = 0; i < lights; ++i) {
    std::memcpy(pointLightMapped[kPointLightCount * slot + i], &lighting.pointLights[i],
                sizeof(PointLight));
  }
}

void UniformBuffers::writeDescriptors(DescriptorSet& set, uint32_t slot) {
  const VkDescriptorBufferInfo ambientInfo = ambientBuffers[slot].descriptorInfo();
  const VkDescriptorBufferInfo sunInfo = sunBuffers[slot].descriptorInfo();
  // Slot 1 uses buffers 2 and 3. The entries are written out by hand, so a larger kPointLightCount
  // needs more of them here.
  const std::array<VkDescriptorBufferInfo, kPointLightCount> lightInfos = {
      pointLightBuffers[kPointLightCount * slot].descriptorInfo(),
      pointLightBuffers[kPointLightCount * slot + 1].descriptorInfo()};
  const VkDescriptorBufferInfo viewInfo = viewBuffers[slot].descriptorInfo();
  set.writeUniformBuffer(&ambientInfo, kAmbientBinding, slot);
  set.writeUniformBuffer(&sunInfo, kSunBinding, slot);
  set.writeUniformBufferArray(lightInfos.data(), kPointLightCount, kPointLightBinding, slot);
  set.writeUniformBuffer(&viewInfo, kViewBinding, slot);
  // Applied last, while the local infos passed by pointer are still alive.
  set.update();
}

// Vulkan requires that no pending GPU work still uses these buffers.
void UniformBuffers::destroy() {
  destroyUniformBuffers(ambientBuffers, ambientMapped);
  destroyUniformBuffers(sunBuffers, sunMapped);
  destroyUniformBuffers(pointLightBuffers, pointLightMapped);
  destroyUniformBuffers(viewBuffers, viewMapped);
}
