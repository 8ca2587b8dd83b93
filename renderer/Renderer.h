#pragma once

#include "platform/QualitySettings.h"
#include "platform/Settings.h"
#include "platform/SkippedPasses.h"
#include "renderer/FrameClock.h"
#include "renderer/FrameReadBack.h"
#include "renderer/GpuTimer.h"
#include "renderer/Overlay.h"
#include "renderer/OverlayModel.h"
#include "renderer/QualityChanges.h"
#include "renderer/SceneScale.h"
#include "renderer/ShaderReloadHost.h"
#include "renderer/ShadowPass.h"
#include "resources/UniformArena.h"
#include "scene/LightingState.h"
#include "scene/ParticleSystem.h"
#include "scene/Skybox.h"
#include "scene/Terrain.h"
#include "scene/UniformBuffers.h"
#include "vulkan/ComputePipeline.h"
#include "vulkan/Constants.h"
#include "vulkan/Descriptors.h"
#include "vulkan/FrameTarget.h"
#include "vulkan/GraphicsPipeline.h"

#include <glm/glm.hpp>
#include <vulkan/vulkan.h>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class Camera;
class DeviceContext;
class GameObject;
class Swapchain;

// Owner of every GPU object that is not tied to the swapchain, and of the per-frame work.
class Renderer : public OverlayModel {
public:
  // settings: the renderer's switches; quality: the settings the swapchain follows too, which
  // the application may change between frames (then it calls qualityChanges().apply()).
  Renderer(DeviceContext& context, Swapchain& swapchain, const RendererSettings& settings,
           const QualitySettings& quality);
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;
  ~Renderer() override;

  void init();
  void cleanup();

  // Once, with every object of the scene: the standard pool and the objects' uniform records are
  // made for that many. A device that cannot make them ends the run with a message that says how
  // many objects were asked for.
  void addGameObjects(const std::vector<std::shared_ptr<GameObject>>& objects);
  void addParticleSystem(const std::vector<glm::mat4>& transforms,
                         const std::vector<glm::vec4>& colours);

  void update(float deltaTime);
  void drawFrame();
  // What a change of the quality settings rebuilds.
  QualityChanges& qualityChanges() { return qualityChanges_; }
  // The render scale the scene is drawn at, steered each frame with a target frame rate.
  const SceneScale& sceneScale() const { return sceneScale_; }

  void recordComputeCommandBuffer(VkCommandBuffer commandBuffer);
  void recordCommandBuffer(VkCommandBuffer commandBuffer, uint32_t imageIndex);

  // Display switches (F2, F3, F4).
  void toggleWireframe() { terrainWireframe = !terrainWireframe; }
  void toggleShadows();
  void toggleParticles() { particlesEnabled = !particlesEnabled; }
  // F6: the developer overlay.
  void toggleOverlay() { overlay.toggle(); }
  bool overlayVisible() const { return overlay.visible(); }
  // What the overlay shows and flips; the keys flip the switches through the same call.
  const GpuTimer* timer() const override { return gpuTimer.on() ? &gpuTimer : nullptr; }
  std::optional<CameraFigures> cameraFigures() const override;
  bool switchOn(DisplaySwitch which) const override;
  void flipSwitch(DisplaySwitch which) override;
  std::optional<ShaderReloadStatus> shaderReloadStatus() const override;
  QualityFigures qualityFigures() const override;

  // The frame loop's count of the frames handed on, and when the last one was.
  const FrameClock& frames() const { return frameClock; }
  // The captures and screenshots of the frames handed on.
  FrameReadBack& readBack() { return readBack_; }
  // Live shader reload (SOLVENNE_SHADER_RELOAD).
  ShaderReloadHost& shaderReload() { return shaderReload_; }

  uint32_t currentFrame = 0;
  std::vector<VkCommandBuffer> commandBuffers;
  std::vector<VkCommandBuffer> computeCommandBuffers;
  Camera* camera = nullptr;
  UniformBuffers uniformBuffers;
  LightingState lighting;
  DeviceContext& context;
  Swapchain& swapchain;
  ComputePipeline computePipeline;
  std::map<PipelineKind, GraphicsPipeline> pipelines;
  std::map<PipelineKind, DescriptorSetLayout> descriptorSetLayouts;
  std::map<PipelineKind, DescriptorPool> descriptorPools;
  std::unique_ptr<Skybox> skybox;
  std::unique_ptr<Terrain> terrain;
  std::vector<ParticleSystem> particleSystems;
  std::vector<std::shared_ptr<GameObject>> gameObjects;
  bool terrainWireframe = false;
  bool particlesEnabled = true;
  bool shadowsEnabled = true;

private:
  void allocateCommandBuffers();
  void createPipelines();
  void nameObjects() const;
  void createStandardPipeline();
  void createSkyboxPipeline();
  void createTerrainPipelines();
  void createShadowPipeline();
  void createParticlePipeline();
  void waitForSlot(uint32_t slot);
  // A frame of a capture run's fast-forward: the particle simulation without drawing.
  void simulateFrame();
  // Records and submits the frame's graphics work into the given image, after the slot's
  // particle simulation, with the image's semaphores where it has them.
  void submitGraphics(const TargetImage& image);
  // The frame is done with (presented, or only simulated): the next one takes the next slot.
  void advanceSlot() { currentFrame = (currentFrame + 1) % kFramesInFlight; }
  // Records and submits the slot's particle simulation; signalGraphics: the frame's graphics
  // submission waits for it.
  void submitCompute(bool signalGraphics);
  // The swapchain rebuilt for a new surface size, with what follows its images.
  void recreateSwapchain();
  void writeShadowMapDescriptors();

  void recordMainPass(VkCommandBuffer commandBuffer, uint32_t imageIndex);
  // The part of the main pass's target the scene is drawn into this frame; set again after
  // every pipeline bind of the main pass.
  void setViewportAndScissor(VkCommandBuffer commandBuffer);

  // Every game object's records, one per frame slot: its ObjectUniform and its ShadowUniform.
  UniformArena objectRecords{&context};
  UniformArena shadowRecords{&context};
  const RendererSettings& settings;
  const QualitySettings& quality;
  const SkippedPasses& skipped;
  // A quality change rebuilds the swapchain's passes and shadow map: what names them follows.
  SceneScale sceneScale_{context, swapchain, quality};
  QualityChanges qualityChanges_{
      context, swapchain, quality, sceneScale_, pipelines, computePipeline, [this] {
        writeShadowMapDescriptors();
        overlay.followRenderPass();
      }};
  FrameClock frameClock;
  FrameReadBack readBack_{context, swapchain, settings.capture, frameClock};
  Overlay overlay{context, swapchain, *this};
  GpuTimer gpuTimer;
  ShadowPass shadowPass{context, swapchain, pipelines};
  ShaderReloadHost shaderReload_{context, settings.shaderReload};
};
