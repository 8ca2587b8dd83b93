#pragma once

#include "platform/Settings.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <vector>

// Pure choices behind the swapchain, kept apart from the Vulkan calls so they can be tested.

// The first B8G8R8A8_SRGB / SRGB_NONLINEAR entry, otherwise the first entry.
VkSurfaceFormatKHR chooseSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& formats);
// Mailbox when offered, otherwise FIFO.
VkPresentModeKHR choosePresentMode(const std::vector<VkPresentModeKHR>& modes);
// The SOLVENNE_PRESENT_MODE request when the surface offers it, otherwise the choice above; a
// standard request is the choice above.
VkPresentModeKHR choosePresentMode(const std::vector<VkPresentModeKHR>& modes,
                                   PresentModeRequest request);
// The mode a request names (FIFO for the standard request).
VkPresentModeKHR presentModeOf(PresentModeRequest request);
// The switch's name of a mode ("fifo-relaxed"), or its number for one the switch has no name for.
std::string presentModeLabel(VkPresentModeKHR mode);
// The current extent, unless its width is the special value; then the framebuffer size clamped
// into the allowed range.
VkExtent2D chooseExtent(const VkSurfaceCapabilitiesKHR& capabilities, int framebufferWidth,
                        int framebufferHeight);
// Whether a swapchain can be built: false while the window has no area, which shows as a 0 x 0
// framebuffer on some systems and as a 0 x 0 current extent of the surface on others (a
// minimised window).
bool hasDrawableArea(const VkSurfaceCapabilitiesKHR& capabilities, int framebufferWidth,
                     int framebufferHeight);
// One more than the minimum, capped by a non-zero maximum.
uint32_t chooseImageCount(const VkSurfaceCapabilitiesKHR& capabilities);
// The requested sample count (1, 2, 4 or 8) when both the colour and the depth limits allow it,
// otherwise the highest they both allow below it (one always is).
VkSampleCountFlagBits chooseSampleCount(const VkPhysicalDeviceLimits& limits, uint32_t requested);
