/*
 * Writes a CSV table: open() creates the file with its header line, and write() appends one row at
 * a time, built by row(). Which optional columns exist is settled in open() and kept in two flags,
 * so later rows line up with the header. header() and row() only build text and leave the line end
 * to their callers.
 */
#include "app/FrameLog.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

// Takes errno as an argument, so it is read before the string building here can change it.
[[noreturn]] void failWrite(const std::string& path, int error) {
  throw std::runtime_error("SOLVENNE_FRAME_LOG=\"" + path +
                           "\" cannot be written: " + std::strerror(error));
}

} // namespace

FrameLog::~FrameLog() {
  if (file != nullptr) {
    std::fclose(file);
  }
}

std::string FrameLog::header(const std::array<const char*, kPasses>* passNames, bool scaleColumn) {
  std::string text = "frame,seconds,cpu_ms";
  if (passNames != nullptr) {
    for (const char* name : *passNames) {
      text += std::string(",gpu_") + name + "_ms";
    }
  }
  if (scaleColumn) {
    text += ",render_scale";
  }
  return text;
}

std::string FrameLog::row(uint32_t frame, double seconds, double cpuMilliseconds, bool gpuColumns,
                          const std::optional<PassTimes>& gpu, std::optional<double> renderScale) {
  char text[64];
  // Frame 12 at 0.4 s with 16.6667 ms gives "12,0.400000,16.667".
  std::snprintf(text, sizeof(text), "%u,%.6f,%.3f", static_cast<unsigned>(frame), seconds,
                cpuMilliseconds);
  std::string line = text;
  if (gpuColumns) {
    for (size_t i = 0; i < kPasses; ++i) {
      if (gpu) {
        std::snprintf(text, sizeof(text), ",%.3f", (*gpu)[i]);
        line += text;
      } else {
        // A missing figure still writes its comma, which keeps render_scale under its own heading.
        line += ",";
      }
    }
  }
  if (renderScale) {
    std::snprintf(text, sizeof(text), ",%.3f", *renderScale);
    line += text;
  }
  return line;
}

void FrameLog::open(const std::string& logPath, const std::array<const char*, kPasses>* passNames,
                    bool withScale) {
  path = logPath;
  gpuColumns = passNames != nullptr;
  scaleColumn = withScale;
  // Close-on-exec ("e"): programs the run starts (the shader compiler of live reload) do not
  // inherit the log.
  file = std::fopen(path.c_str(), "we");
  if (file == nullptr) {
    failWrite(path, errno);
  }
  const std::string line = header(passNames, scaleColumn) + "\n";
  // fputs() may only fill the buffer, so an error such as a full disk can first show in fflush();
  // both are checked.
  if (std::fputs(line.c_str(), file) < 0 || std::fflush(file) != 0) {
    failWrite(path, errno);
  }
}

void FrameLog::write(uint32_t frame, double seconds, double cpuMilliseconds,
                     const std::optional<PassTimes>& gpu, double renderScale) {
  // The caller passes a scale regardless; it is dropped here unless the header has the column.
  const std::optional<double> scale =
      scaleColumn ? std::optional<double>(renderScale) : std::nullopt;
  const std::string line = row(frame, seconds, cpuMilliseconds, gpuColumns, gpu, scale) + "\n";
  // Flushed row by row: a killed run keeps what it logged.
  if (std::fputs(line.c_str(), file) < 0 || std::fflush(file) != 0) {
    failWrite(path, errno);
  }
}
