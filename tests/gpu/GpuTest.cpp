#include "tests/gpu/GpuTest.h"

#include "app/Environment.h"

#include <GLFW/glfw3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

Window gWindow;
Settings gSettings;
std::unique_ptr<DeviceContext> gContext;
// This process's own directory for the pipeline cache and the tests' files, removed at the end,
// so that no run finds what an earlier one left.
std::filesystem::path gRunDir;

std::filesystem::path makeRunDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "solvenne-gpu-tests.XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("GPU tests could not make a scratch directory in " +
                             std::filesystem::temp_directory_path().string());
  }
  return pattern;
}

class GpuEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    // Validation is always on; SOLVENNE_VALIDATION=gpu from the caller adds the GPU-assisted
    // checks.
    setenv("SOLVENNE_VALIDATION", "1", 0);
    // The device's pipeline cache goes beside the tests' scratch files, not into the user's.
    // The driver's shader cache, which follows the same variable, stays where it was. The driver
    // makes only the last level of that directory and otherwise complains on standard error,
    // which a home without a cache directory yet would show.
    const char* userCacheHome = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (std::getenv("MESA_SHADER_CACHE_DIR") == nullptr &&
        (userCacheHome != nullptr || home != nullptr)) {
      const std::filesystem::path shaderCache =
          (userCacheHome != nullptr ? std::filesystem::path(userCacheHome)
                                    : std::filesystem::path(home) / ".cache") /
          "mesa_shader_cache";
      std::error_code ignored;
      std::filesystem::create_directories(shaderCache, ignored);
      setenv("MESA_SHADER_CACHE_DIR", shaderCache.c_str(), 1);
    }
    gRunDir = makeRunDir();
    setenv("XDG_CACHE_HOME", (gRunDir / "cache").c_str(), 1);
    if (glfwInit() != GLFW_TRUE) {
      throw std::runtime_error("GPU tests need a display (glfwInit failed)");
    }
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    gWindow.handle = glfwCreateWindow(320, 240, "Solvenne tests", nullptr, nullptr);
    if (gWindow.handle == nullptr) {
      throw std::runtime_error("GPU tests could not create a window");
    }
    gSettings = settingsFromEnvironment();
    gContext = std::make_unique<DeviceContext>(gWindow, gSettings.device);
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
    std::error_code ignored;
    std::filesystem::remove_all(gRunDir, ignored);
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
  std::filesystem::path dir = gRunDir / (std::string(info->test_suite_name()) + "." + info->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}
