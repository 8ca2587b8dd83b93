#pragma once

#include "renderer/FramePasses.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// The SOLVENNE_FRAME_LOG file: a CSV table with one row per presented frame, written as the run
// goes and flushed after every row, so a run that is killed keeps the rows of its frames.
//   frame       the frame's number, counted from 1
//   seconds     time since the first frame started, in seconds
//   cpu_ms      the frame's time on the CPU: from the start of its pass of the frame loop until
//               its image was handed to presentation, in milliseconds
//   gpu_*_ms    with SOLVENNE_GPU_TIMING=1: the GPU milliseconds of each pass of the last frame
//               whose timestamps were in (at most two frames earlier)
//   render_scale with SOLVENNE_TARGET_FPS: the fraction of the window the frame's scene was
//               drawn at
class FrameLog {
public:
  static constexpr size_t kPasses = kFramePassCount;
  using PassTimes = std::array<double, kPasses>;

  FrameLog() = default;
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;
  ~FrameLog();

  // Creates the file and writes the header; throws std::runtime_error naming the switch when the
  // file cannot be written. passNames: the GPU columns, empty without GPU timing; scaleColumn:
  // whether rows end with the render scale.
  void open(const std::string& path, const std::array<const char*, kPasses>* passNames,
            bool scaleColumn = false);
  bool isOpen() const { return file != nullptr; }
  // One row; gpu is left empty in a row whose frame has no figures yet.
  void write(uint32_t frame, double seconds, double cpuMilliseconds,
             const std::optional<PassTimes>& gpu, double renderScale = 1.0);

  // The header and a row as written (without the line end); renderScale is written when given.
  static std::string header(const std::array<const char*, kPasses>* passNames,
                            bool scaleColumn = false);
  static std::string row(uint32_t frame, double seconds, double cpuMilliseconds, bool gpuColumns,
                         const std::optional<PassTimes>& gpu,
                         std::optional<double> renderScale = std::nullopt);

private:
  std::FILE* file = nullptr;
  std::string path;
  bool gpuColumns = false;
  bool scaleColumn = false;
};
