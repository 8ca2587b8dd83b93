#include "tests/gpu/GpuTest.h"

#include <GLFW/glfw3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

Window gWindow;
std::unique_ptr<DeviceContext> gContext;

class GpuEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    // Validation is always on; SOLVENNE_VALIDATION=gpu from the caller adds the GPU-assisted
    // checks.
    setenv("SOLVENNE_VALIDATION", "1", 0);
    // The device's pipeline cache goes beside the tests' scratch files, not into the user's.
    // The driver's shader cache, which follows the same variable, stays where it was.
    const char* userCacheHome = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (userCacheHome != nullptr || home != nullptr) {
      const std::string shaderCache =
          (userCacheHome != nullptr ? std::string(userCacheHome) : std::string(home) + "/.cache") +
          "/mesa_shader_cache";
      setenv("MESA_SHADER_CACHE_DIR", shaderCache.c_str(), 0);
    }
    const std::filesystem::path cacheHome =
        std::filesystem::temp_directory_path() / "solvenne-gpu-tests" / "cache";
    setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
    if (glfwInit() != GLFW_TRUE) {
      throw std::runtime_error("GPU tests need a display (glfwInit failed)");
    }
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    gWindow.handle = glfwCreateWindow(320, 240, "Solvenne tests", nullptr, nullptr);
    if (gWindow.handle == nullptr) {
      throw std::runtime_error("GPU tests could not create a window");
    }
    gContext = std::make_unique<DeviceContext>(gWindow);
    gContext->init();
  }

  void TearDown() override {
    // Each test checks its own messages; this checks the ones of shut-down.
    const uint32_t beforeShutdown = validationMessageCount();
    if (gContext) {
      vkDeviceWaitIdle(gContext->device);
      gContext->cleanup();
      gContext.reset();
    }
    glfwDestroyWindow(gWindow.handle);
    glfwTerminate();
    EXPECT_EQ(validationMessageCount(), beforeShutdown) << "validation messages during shut-down";
  }
};

[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new GpuEnvironment);

} // namespace

void GpuTest::SetUp() {
  messagesAtStart = validationMessageCount();
}

void GpuTest::TearDown() {
  vkDeviceWaitIdle(context().device);
  EXPECT_EQ(validationMessageCount(), messagesAtStart) << "the validation layer reported messages";
}

DeviceContext& GpuTest::context() {
  return *gContext;
}

Window& GpuTest::window() {
  return gWindow;
}

std::string GpuTest::scratchDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "solvenne-gpu-tests" /
                              (std::string(info->test_suite_name()) + "." + info->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}
