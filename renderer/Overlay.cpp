/*
 * Draws the developer panel with Dear ImGui and keeps the frame times it plots. Each frame,
 * prepare stores the time and, while the panel is shown, builds its draw data, which record then
 * puts into the command buffer. ImGui and its back-ends are set up the first time the panel is
 * shown, so a run that never opens it makes none of them. After the swapchain's overlay pass is
 * rebuilt, followRenderPass has to run before the next record.
 */
#include "renderer/Overlay.h"

#include "platform/InputManager.h"
#include "platform/Window.h"
#include "renderer/GpuTimer.h"
#include "renderer/OverlayModel.h"
#include "vulkan/DeviceContext.h"
#include "vulkan/Swapchain.h"
#include "vulkan/VulkanError.h"

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_vulkan.h>
#include <imgui.h>

#include <algorithm>

namespace {

// Negative results are errors; positive ones, such as VK_SUBOPTIMAL_KHR, are only states and pass.
void checkOverlayResult(VkResult result) {
  if (result < 0) {
    throw VulkanError("Failed to set up the developer overlay!", result);
  }
}

} // namespace

bool Overlay::hasWindow() const {
  return context.window.handle != nullptr;
}

void Overlay::toggle() {
  shown = !shown;
  // The panel needs a pointer; free flight keeps its keys but its mouse look pauses.
  InputManager::instance().setCursorReleased(shown);
}

void Overlay::create() {
  // The font atlas is the one image the panel samples.
  VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1};
  VkDescriptorPoolCreateInfo poolInfo{};
  poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  poolInfo.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
  // Room for a single set, which is why followRenderPass must empty the pool before the font's set
  // can be made a second time.
  poolInfo.maxSets = 1;
  poolInfo.poolSizeCount = 1;
  poolInfo.pPoolSizes = &size;
  vkCheck(vkCreateDescriptorPool(context.device, &poolInfo, nullptr, &descriptorPool),
          "Failed to set up the developer overlay!");
  context.nameObject(descriptorPool, "overlay descriptor pool");

  IMGUI_CHECKVERSION();
  // The context comes first, since the style, the io settings and both back-ends work on it.
  ImGui::CreateContext();
  created = true;
  ImGuiIO& io = ImGui::GetIO();
  // The program keeps no settings files.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  ImGui::StyleColorsDark();
  ImGui::GetStyle().Alpha = 0.92f;

  // Chains to the input manager's callbacks, which keep working. Without a window the panel is
  // drawn without mouse or keyboard, sized to the frame.
  if (hasWindow()) {
    ImGui_ImplGlfw_InitForVulkan(context.window.handle, true);
  }
  initRenderer();
}

// Shared by the first set-up and by followRenderPass. It reads the sample count, image count and
// render pass from the swapchain as they are now, so the swapchain must already be rebuilt, and
// the descriptor pool must have its one set free.
void Overlay::initRenderer() {
  ImGui_ImplVulkan_InitInfo info{};
  info.Instance = context.instance;
  info.PhysicalDevice = context.selectedPhysicalDevice().handle;
  info.Device = context.device;
  info.QueueFamily = context.queueFamilies.graphicsAndComputeFamily.value();
  info.Queue = context.graphicsQueue;
  info.PipelineCache = context.pipelineCache.handle;
  info.DescriptorPool = descriptorPool;
  info.Subpass = 0;
  // Vertex and index buffers are reused after this many recorded frames; with two frames in
  // flight, a frame two back has always finished.
  info.MinImageCount = 2;
  // ImGui requires this to be no less than MinImageCount: one image still gives 2, three images
  // give 3.
  info.ImageCount = std::max<uint32_t>(2, static_cast<uint32_t>(swapchain.images.size()));
  info.MSAASamples = swapchain.overlaySamples();
  info.CheckVkResultFn = checkOverlayResult;
  ImGui_ImplVulkan_Init(&info, swapchain.overlayRenderPass());

  VkCommandBuffer upload = context.beginSingleTimeCommands();
  ImGui_ImplVulkan_CreateFontsTexture(upload);
  context.endSingleTimeCommands(upload);
  // The upload buffer is the source of the font copy, so it may go only after the commands above
  // have been submitted and finished.
  ImGui_ImplVulkan_DestroyFontUploadObjects();
}

// Replaces only the Vulkan back-end; the ImGui context and the window back-end stay, and with them
// the panel's position and open sections. The GPU must be done with the old pipeline and font set.
// If nothing has been created yet, create will pick up the current pass itself.
void Overlay::followRenderPass() {
  if (!created) {
    return;
  }
  // The pass handle may be reused by the rebuilt pass, whose sample count can differ: always
  // made again.
  ImGui_ImplVulkan_Shutdown();
  // The font's descriptor set is not returned by the back-end's shut-down; it is made again.
  vkCheck(vkResetDescriptorPool(context.device, descriptorPool, 0),
          "Failed to set up the developer overlay!");
  initRenderer();
}

void Overlay::prepare(float frameSeconds) {
  // Stored even while the panel is hidden, so the plot already has a history when it opens. The
  // array is a ring: once full, each new time overwrites the oldest.
  frameTimes[nextSample] = frameSeconds * 1000.0f;
  nextSample = (nextSample + 1) % kFrameTimeSamples;
  samples = std::min(samples + 1, kFrameTimeSamples);
  // Cleared before any return, so record cannot draw a panel left from an earlier frame.
  prepared = false;
  if (!shown) {
    return;
  }
  if (!created) {
    create();
  }
  // The back-ends' new-frame calls go before ImGui::NewFrame, which uses the display size and time
  // step they or the branch below set.
  ImGui_ImplVulkan_NewFrame();
  if (hasWindow()) {
    ImGui_ImplGlfw_NewFrame();
  } else {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(swapchain.extent.width),
                            static_cast<float>(swapchain.extent.height));
    // ImGui needs a step above zero, so a frame time of 0 is passed as a thirtieth of a second.
    io.DeltaTime = frameSeconds > 0.0f ? frameSeconds : 1.0f / 30.0f;
  }
  ImGui::NewFrame();
  buildPanel();
  // Closes the ImGui frame and produces the draw data that record fetches; no Vulkan commands are
  // recorded here.
  ImGui::Render();
  prepared = true;
}

void Overlay::buildPanel() {
  // Applies only when the window first appears, so a panel the user has dragged stays where it was
  // put for the rest of the run.
  ImGui::SetNextWindowPos(ImVec2(10.0f, 10.0f), ImGuiCond_FirstUseEver);
  ImGui::Begin("Solvenne", nullptr, ImGuiWindowFlags_AlwaysAutoResize);

  // Oldest first, so the plot runs from left to right.
  std::array<float, kFrameTimeSamples> ordered{};
  // Until the ring is full this gives 0: with 5 samples, nextSample is also 5. Once full it gives
  // nextSample, the oldest entry. Adding the size before subtracting keeps the value from going
  // below zero.
  const uint32_t start = (nextSample + kFrameTimeSamples - samples) % kFrameTimeSamples;
  float total = 0.0f;
  float longest = 0.0f;
  for (uint32_t i = 0; i < samples; ++i) {
    ordered[i] = frameTimes[(start + i) % kFrameTimeSamples];
    total += ordered[i];
    longest = std::max(longest, ordered[i]);
  }
  const float average = samples > 0 ? total / static_cast<float>(samples) : 0.0f;
  // The rate comes from the average time, so 20 ms reads as 50 frames/s; with no time measured it
  // shows 0 instead of dividing by zero.
  ImGui::Text("%.1f frames/s  (%.1f ms average, %.1f ms longest)",
              average > 0.0f ? 1000.0f / average : 0.0f, average, longest);
  // The scale leaves a fifth of headroom above the longest frame, so 25 ms gives a top of 30, and
  // it is at least 1 ms high so that it cannot collapse to nothing.
  ImGui::PlotLines("##frame times", ordered.data(), static_cast<int>(samples), 0,
                   "frame time (ms), last frames", 0.0f, std::max(1.0f, longest * 1.2f),
                   ImVec2(320.0f, 60.0f));

  if (ImGui::CollapsingHeader("GPU time per pass", ImGuiTreeNodeFlags_DefaultOpen)) {
    const GpuTimer* timer = model.timer();
    if (timer == nullptr) {
      ImGui::TextUnformatted("start with SOLVENNE_GPU_TIMING=1 to measure");
    } else if (!timer->hasAverages()) {
      ImGui::TextUnformatted("measuring...");
    } else {
      // These are the averages of the timer's last report, so they change about once a second and
      // not with every frame.
      for (uint32_t i = 0; i < GpuTimer::kPasses; ++i) {
        ImGui::Text("%-10s %7.2f ms", GpuTimer::kPassNames[i], timer->averages()[i]);
      }
    }
  }

  const std::optional<CameraFigures> camera = model.cameraFigures();
  // The header is tested first, so it is drawn even without a camera; only the figures under it
  // are missing.
  if (ImGui::CollapsingHeader("Camera", ImGuiTreeNodeFlags_DefaultOpen) && camera) {
    ImGui::Text("mode: %s", camera->freeFlight ? "free flight" : "camera path");
    ImGui::Text("position: %.2f  %.2f  %.2f", camera->position.x, camera->position.y,
                camera->position.z);
    if (camera->freeFlight) {
      ImGui::Text("speed: %.2f", camera->speed);
    }
  }

  if (ImGui::CollapsingHeader("Switches", ImGuiTreeNodeFlags_DefaultOpen)) {
    struct Box {
      DisplaySwitch which;
      const char* label;
    };
    const Box boxes[] = {{DisplaySwitch::FreeFlight, "free flight (F1)"},
                         {DisplaySwitch::Wireframe, "terrain wireframe (F2)"},
                         {DisplaySwitch::Shadows, "shadows (F3)"},
                         {DisplaySwitch::Particles, "particles (F4)"},
                         {DisplaySwitch::Textures, "textures (F5)"}};
    for (const Box& box : boxes) {
      // Free flight needs a camera to steer, so its box is left out when there is none.
      if (box.which == DisplaySwitch::FreeFlight && !camera) {
        continue;
      }
      // A local copy, read from the model each frame: ImGui changes the copy, and flipSwitch
      // carries the click to the model. A switch changed elsewhere therefore shows correctly in
      // the next frame.
      bool on = model.switchOn(box.which);
      if (ImGui::Checkbox(box.label, &on)) {
        model.flipSwitch(box.which);
      }
    }
  }
  if (const std::optional<ShaderReloadStatus> reload = model.shaderReloadStatus();
      reload && ImGui::CollapsingHeader("Shader reload", ImGuiTreeNodeFlags_DefaultOpen)) {
    if (!reload->watching) {
      ImGui::TextUnformatted("off: the shader sources were not found");
    } else if (!reload->reloaded) {
      ImGui::TextUnformatted("watching; no shader saved yet");
    } else {
      ImGui::Text("%s  %s  at %s (%.2f s)", reload->file.c_str(),
                  reload->succeeded ? "reloaded" : "FAILED", reload->clock.c_str(),
                  reload->seconds);
      // The outcome's first two lines: after a compile error, the compiler's first message.
      const std::string& outcome = reload->outcome;
      // Finds the second line break: for "a\nb\nc" it is at 3, and the text shown is "a\nb". With
      // no break, npos + 1 wraps to 0, the search fails again, and substr takes the whole text, as
      // it does with a single break.
      const size_t end = outcome.find('\n', outcome.find('\n') + 1);
      const ImVec4 colour =
          reload->succeeded ? ImVec4(0.6f, 1.0f, 0.6f, 1.0f) : ImVec4(1.0f, 0.5f, 0.4f, 1.0f);
      ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
      // Passed through "%s" because a compiler message may contain percent signs, which would
      // otherwise be read as format codes.
      ImGui::TextColored(colour, "%s", outcome.substr(0, end).c_str());
      ImGui::PopTextWrapPos();
    }
  }
  if (ImGui::CollapsingHeader("Quality (F7)", ImGuiTreeNodeFlags_DefaultOpen)) {
    const QualityFigures quality = model.qualityFigures();
    ImGui::Text("preset: %s", quality.preset);
    ImGui::Text("samples: %u, sample shading %s", quality.samples,
                quality.sampleShading ? "on" : "off");
    // A target of 0 means that no frame rate is being held, so the scale is shown alone.
    if (quality.targetFps > 0) {
      ImGui::Text("render scale: %.2f (up to %.2f, holding %u frames/s)", quality.renderScale,
                  quality.targetScale, quality.targetFps);
    } else {
      ImGui::Text("render scale: %.2f", quality.renderScale);
    }
    ImGui::Text("shadow map: %u texels, terrain detail %.2f, sand detail %s", quality.shadowMapSize,
                quality.terrainDetail, quality.sandDetail ? "on" : "off");
    ImGui::Text("particle detail %.2f", quality.particleDetail);
  }
  ImGui::TextUnformatted("F6 hides this panel, F7 steps the quality, F12 saves a screenshot");
  ImGui::End();
}

void Overlay::record(VkCommandBuffer commandBuffer) {
  // Both tests count: a panel switched on after prepare has no draw data yet, and one switched off
  // after it should no longer appear. The command buffer must be inside the render pass given to
  // initRenderer.
  if (!shown || !prepared) {
    return;
  }
  ImGui_ImplVulkan_RenderDrawData(ImGui::GetDrawData(), commandBuffer);
}

// Takes things down in reverse: the back-ends need the ImGui context to shut down, and the Vulkan
// one goes before the pool its font set came from. The GPU must have finished with the panel's
// last frame.
void Overlay::destroy() {
  if (created) {
    ImGui_ImplVulkan_Shutdown();
    if (hasWindow()) {
      ImGui_ImplGlfw_Shutdown();
    }
    ImGui::DestroyContext();
    created = false;
  }
  destroyHandle(context.device, descriptorPool, vkDestroyDescriptorPool);
}
