/*
 * Compile-time settings for the Vulkan code: the frame slot count, the pipeline kinds, and the
 * device extensions and dynamic states it names.
 */
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>

// Number of frame slots; every per-slot list has this length.
inline constexpr uint32_t kFramesInFlight = 2;

enum class PipelineKind : uint32_t {
  Standard = 0,
  Skybox = 1,
  Terrain = 2,
  TerrainWireframe = 3,
  ShadowStandard = 4,
  Particles = 5,
};

inline constexpr std::array<const char*, 1> deviceExtensions = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};

// A pipeline created with these needs both set in the command buffer before drawing.
inline constexpr std::array<VkDynamicState, 2> dynamicStates = {VK_DYNAMIC_STATE_VIEWPORT,
                                                                VK_DYNAMIC_STATE_SCISSOR};
