#pragma once

#include "platform/Window.h"
#include "vulkan/DeviceContext.h"

#include <gtest/gtest.h>

#include <string>

// A device on the software driver with the validation layer on, shared by every GPU test of
// the process. A test fails when the layer reports anything during it.
class GpuTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  static DeviceContext& context();
  static Window& window();
  // A fresh directory for files a test writes.
  static std::string scratchDir();
  // For a test that provokes messages on purpose: count of them that do not fail it.
  void allowMessages(uint32_t count) { messagesAtStart += count; }

private:
  uint32_t messagesAtStart = 0;
};
