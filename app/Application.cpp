#include "app/Application.h"

#include "vulkan/VulkanError.h"

#include "app/Scene.h"
#include "platform/EndRequest.h"
#include "platform/FrameRateCounter.h"
#include "platform/InputManager.h"
#include "platform/Keys.h"
#include "platform/RenderDocCapture.h"

#include <GLFW/glfw3.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <utility>

namespace {

// The quality switches of a run: a target frame rate would make captured frames differ from run
// to run, so the capture switch turns it off.
QualityChoice runQuality(const Settings& settings) {
  QualityChoice choice = settings.quality;
  if (choice.targetFps > 0 && settings.renderer.capture.active()) {
    std::cerr << "Warning: SOLVENNE_TARGET_FPS is off while frames are captured "
                 "(SOLVENNE_CAPTURE_FRAMES): captured frames must repeat exactly"
              << std::endl;
    choice.targetFps = 0;
  }
  return choice;
}

} // namespace

Application::Application(Settings settings)
    : settings(std::move(settings)), qualityChoice(runQuality(this->settings)),
      quality(qualityChoice.settings()), context(window, this->settings.device),
      swapchain(window, context, quality, this->settings.presentMode, this->settings.ownImageSize),
      renderer(context, swapchain, this->settings.renderer, quality),
      scene(context, renderer, this->settings.sceneDirectory), renderDoc(this->settings.renderDoc) {
}

void Application::run() {
  if (settings.renderer.capture.active()) {
    swapchain.extraImageUsage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  }
  // Frames drawn into images of the program's own touch no window system: keys then come only
  // from the capture switch.
  if (!settings.ownImageSize) {
    window.init(settings.window);
    InputManager::instance().attach(window.handle);
  }
  context.init();
  // The loader brings the capture layer in with the instance.
  renderDoc.attach();
  swapchain.init();
  renderer.init();
  scene.init();
  InputManager::instance().onRelease([this] { qualityStepRequested = true; }, Key::F7);
  if (!settings.frameLog.empty()) {
    const GpuTimer* timer = renderer.timer();
    frameLog.open(settings.frameLog, timer != nullptr ? &GpuTimer::kPassNames : nullptr,
                  quality.targetFps > 0);
  }
  mainLoop();
  cleanup();
}

void Application::followWindowSize() {
  // A window shows the scene in its own proportions; full-screen keeps the camera file's.
  if (!settings.window || (swapchain.extent.width == viewExtent.width &&
                           swapchain.extent.height == viewExtent.height)) {
    return;
  }
  viewExtent = swapchain.extent;
  if (viewExtent.height > 0) {
    scene.camera.setAspect(static_cast<float>(viewExtent.width) /
                           static_cast<float>(viewExtent.height));
  }
}

void Application::stepQualityPreset() {
  quality = qualityChoice.settingsFor(nextQualityPreset(quality.preset));
  renderer.qualityChanges().apply();
  std::cout << "Quality: " << qualityPresetName(quality.preset) << std::endl;
}

void Application::logFrame(double seconds, double frameTime) {
  std::optional<FrameLog::PassTimes> gpu;
  const GpuTimer* timer = renderer.timer();
  if (timer != nullptr && timer->hasLastFrame()) {
    gpu = timer->lastFrame();
  }
  frameLog.write(renderer.frames().framesPresented(), seconds, frameTime * 1000.0, gpu,
                 renderer.sceneScale().renderScale());
}

void Application::mainLoop() {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto lastTime = start;
  FrameRateCounter counter;
  InputManager& input = InputManager::instance();
  const CaptureSettings& capture = settings.renderer.capture;
  const FrameClock& frames = renderer.frames();
  size_t nextKey = 0;
  uint32_t animatedFrame = 0; // the frame the scene was last moved to, under the capture clock

  while (!window.shouldClose()) {
    if (window.handle != nullptr) {
      glfwPollEvents();
    }
    if (capture.active()) {
      // Keys of the capture switch are pressed and released at the start of their frame.
      const uint32_t frame = frames.framesPresented() + 1;
      while (nextKey < capture.keys.size() && capture.keys[nextKey].frame <= frame) {
        input.keyPressed(capture.keys[nextKey].key);
        input.keyReleased(capture.keys[nextKey].key);
        ++nextKey;
      }
    }
    input.update();
    if (qualityStepRequested) {
      qualityStepRequested = false;
      stepQualityPreset();
    }
    const auto now = Clock::now();
    float deltaTime =
        static_cast<float>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(now - lastTime).count()) /
        1.0e9f;
    lastTime = now;
    if (capture.active()) {
      deltaTime = CaptureSettings::kFrameTime;
    }
    followWindowSize();
    if (!capture.active()) {
      scene.update(deltaTime);
    } else if (const uint32_t frame = frames.framesPresented() + 1; frame != animatedFrame) {
      // The capture clock is the frame number: a pass that counted no frame (its image went out
      // of date) has already moved the scene to this frame's moment, and its second try shows
      // the same moment, with the same particle step, instead of one 1/30 s later.
      scene.update(deltaTime * static_cast<float>(frame - animatedFrame));
      animatedFrame = frame;
    }
    renderDoc.beforeFrame(frames.framesPresented() + 1);
    const uint32_t presentedBefore = frames.framesPresented();
    renderer.drawFrame();
    lastTime += renderer.shaderReload().takePause(); // a reload's swap is no time in the animation
    renderDoc.afterFrame(frames.framesPresented());
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (frameLog.isOpen() && frames.framesPresented() > presentedBefore) {
      // The frame's time ends when its image was handed to presentation: what follows in the
      // pass (a swapchain rebuilt for a new size) belongs to no frame's figure.
      logFrame(std::chrono::duration<double>(now - start).count(),
               std::chrono::duration<double>(frames.lastPresentTime() - now).count());
    }

    if (capture.active() && frames.framesPresented() >= capture.lastFrame()) {
      break;
    }
    const StopAfter& stop = settings.stopAfter;
    if ((stop.frames > 0 && frames.framesPresented() >= stop.frames) ||
        (stop.seconds > 0 && elapsed >= stop.seconds)) {
      break;
    }

    if (input.isKeyDown(Key::Escape) || endRequested()) {
      break;
    }
    if (auto figure = counter.frame(deltaTime)) {
      std::cout << "FPS: " << *figure << std::endl;
    }
  }
  // A device lost in the last frame shows here: the run then ends as a failure, not as a quit.
  vkCheck(vkDeviceWaitIdle(context.device), "Failed to wait for the device to go idle!");
  // The last frames' captures are written once they are done.
  renderer.readBack().finishAll();
}

void Application::cleanup() {
  scene.cleanup();
  renderer.cleanup();
  swapchain.cleanup(false);
  context.cleanup();
  if (window.handle != nullptr) {
    glfwDestroyWindow(window.handle);
    glfwTerminate();
  }
}
