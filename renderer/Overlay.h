#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>

class DeviceContext;
class OverlayModel;
class Swapchain;

// The developer overlay (F6): a panel with the frame rate and a plot of the frame times, the GPU
// cost of each pass (with the timing switch), the camera and the display switches, which it can
// flip. While it shows, the cursor is free to point at it and mouse look pauses.
//
// Nothing of it exists until it is first shown: a run that never presses F6 creates no object
// for it and records nothing for it, and while hidden it records nothing either.
class Overlay {
public:
  static constexpr uint32_t kFrameTimeSamples = 240;

  // model: what the panel shows and flips; context and swapchain: where it draws.
  Overlay(DeviceContext& context, Swapchain& swapchain, OverlayModel& model)
      : context(context), swapchain(swapchain), model(model) {}
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;

  void toggle();
  bool visible() const { return shown; }

  // Once per frame, before recording: keeps the frame time and, while shown, builds the panel.
  void prepare(float frameSeconds);
  // Draws the panel built by prepare into the main pass (nothing while hidden).
  void record(VkCommandBuffer commandBuffer);
  // After the swapchain's passes were rebuilt (new quality settings), with the device idle: draws
  // into the pass the overlay now belongs to.
  void followRenderPass();
  // After the device is idle.
  void destroy();

private:
  // Without a window the panel has no input and takes the frame's size.
  bool hasWindow() const;
  void create();
  void initRenderer();
  void buildPanel();

  DeviceContext& context;
  Swapchain& swapchain;
  OverlayModel& model;
  bool shown = false;
  bool created = false;
  bool prepared = false;
  VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
  std::array<float, kFrameTimeSamples> frameTimes{};
  uint32_t nextSample = 0;
  uint32_t samples = 0;
};
