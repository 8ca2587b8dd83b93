// How live shader reload finds the sources, learns which shaders a saved file touches, notices
// saves and keeps replaced pipelines until no frame in flight can use them.
#include "platform/shaders/ShaderSources.h"
#include "platform/DirectoryWatch.h"
#include "vulkan/RetiredObjects.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ShaderSourcesTest : public ::testing::Test {
protected:
  void SetUp() override {
    root = fs::path(::testing::TempDir()) / ("solvenne_sources_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "run" / "shaders");
    fs::create_directories(root / "src" / "include");
  }
  void TearDown() override { fs::remove_all(root); }

  void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

  // The run directory's pointer to the sources.
  void pointAt(const std::string& text) { write(root / "run" / kShaderSourceDirectoryFile, text); }

  fs::path root;
};

TEST_F(ShaderSourcesTest, ARunDirectoryFindsItsSourcesOrSaysWhyNot) {
  const fs::path run = root / "run";
  std::string problem;
  EXPECT_FALSE(findShaderSources(run, problem));
  EXPECT_NE(problem.find("source-directory is missing"), std::string::npos) << problem;

  pointAt("\n");
  EXPECT_FALSE(findShaderSources(run, problem));
  EXPECT_NE(problem.find("names no directory"), std::string::npos) << problem;

  // The directory is there but holds no shader (a checkout moved or cleaned, say).
  pointAt((root / "src").string() + "\n");
  EXPECT_FALSE(findShaderSources(run, problem));
  EXPECT_NE(problem.find("cannot be found"), std::string::npos) << problem;
  pointAt((root / "gone").string());
  EXPECT_FALSE(findShaderSources(run, problem));

  write(root / "src" / "a.frag", "#version 450\n");
  pointAt((root / "src").string() + "\n");
  EXPECT_EQ(findShaderSources(run, problem), (root / "src").lexically_normal());
  // A relative path is taken from the run directory.
  pointAt("../src");
  EXPECT_EQ(findShaderSources(run, problem), (root / "src").lexically_normal());
}

TEST_F(ShaderSourcesTest, TheWatchReportsEachSaveOnceWithoutBlocking) {
  const fs::path src = root / "src";
  DirectoryWatch watch;
  std::string error;
  ASSERT_TRUE(watch.add(src, error)) << error;
  ASSERT_TRUE(watch.add(src / "include", error)) << error;
  EXPECT_FALSE(watch.add(root / "absent", error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(watch.take().empty());

  // Written in place twice, saved by renaming a new file over the old, and in the include
  // directory; a new directory is no save.
  write(src / "a.frag", "one");
  write(src / "a.frag", "two");
  write(root / "a.frag.new", "three");
  fs::rename(root / "a.frag.new", src / "b.frag");
  write(src / "include" / "common.glsl", "four");
  fs::create_directory(src / "sub");
  EXPECT_EQ(watch.take().saved, (std::vector<fs::path>{src / "a.frag", src / "b.frag",
                                                       src / "include" / "common.glsl"}));
  EXPECT_TRUE(watch.take().empty());
}

// More saves at once than the kernel queues (a checkout, a formatter over the whole tree): the
// queue really overflows, and the watch says so, so that every file is compared again.
TEST_F(ShaderSourcesTest, SavesPastTheKernelsQueueAreReportedAsAnOverflow) {
  const fs::path src = root / "src";
  unsigned long queued = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
  if (queued == 0 || queued > (1u << 20)) {
    GTEST_SKIP() << "the kernel's queue limit is unknown or too large to fill: " << queued;
  }
  DirectoryWatch watch;
  std::string error;
  ASSERT_TRUE(watch.add(src, error)) << error;

  // Two files saved in turn: the kernel merges an event only with the one just before it, so
  // each save takes a place in the queue.
  const std::string names[2] = {(src / "a.frag").string(), (src / "b.frag").string()};
  for (unsigned long save = 0; save < queued + 8; ++save) {
    const int file = ::open(names[save % 2].c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0) << std::strerror(errno);
    ::close(file);
  }
  const WatchEvents events = watch.take();
  EXPECT_TRUE(events.overflowed);
  EXPECT_EQ(events.saved, (std::vector<fs::path>{src / "a.frag", src / "b.frag"}));
  EXPECT_TRUE(watch.take().empty());
  // The watch goes on after the overflow.
  write(src / "c.frag", "one");
  EXPECT_EQ(watch.take().saved, std::vector<fs::path>{src / "c.frag"});
}

TEST_F(ShaderSourcesTest, AReplacedOrRemovedDirectoryIsWatchedAgainWhenItReturns) {
  const fs::path src = root / "src";
  const fs::path include = src / "include";
  DirectoryWatch watch;
  std::string error;
  ASSERT_TRUE(watch.add(src, error)) << error;
  ASSERT_TRUE(watch.add(include, error)) << error;

  // Removed: lost, and nothing returns while it is gone.
  fs::remove_all(include);
  WatchEvents events = watch.take();
  EXPECT_EQ(events.lost, std::vector<fs::path>{include});
  EXPECT_TRUE(events.returned.empty());
  EXPECT_TRUE(watch.take().empty());
  // Back: watched again, and its saves are seen.
  fs::create_directory(include);
  EXPECT_EQ(watch.take().returned, std::vector<fs::path>{include});
  write(include / "a.glsl", "one");
  EXPECT_EQ(watch.take().saved, std::vector<fs::path>{include / "a.glsl"});

  // Replaced as a checkout does: the old one moved away, a new one moved in.
  fs::create_directory(root / "new");
  fs::rename(include, root / "old");
  fs::rename(root / "new", include);
  events = watch.take();
  EXPECT_EQ(events.lost, std::vector<fs::path>{include});
  EXPECT_EQ(events.returned, std::vector<fs::path>{include});
  write(root / "old" / "b.glsl", "moved away: not watched");
  write(include / "c.glsl", "two");
  EXPECT_EQ(watch.take().saved, std::vector<fs::path>{include / "c.glsl"});
}

TEST(RetiredObjects, AnObjectGoesOnceEverySlotFinishedAfterItsRetirement) {
  std::vector<std::string> destroyed;
  RetiredObjects retired(2);
  retired.retire([&] { destroyed.push_back("first"); });
  retired.slotFinished(0);
  retired.slotFinished(0);
  EXPECT_TRUE(destroyed.empty());
  // Retired while slot 0 is idle: slot 0 may already record the next frame with it.
  retired.retire([&] { destroyed.push_back("second"); });
  retired.slotFinished(1);
  EXPECT_EQ(destroyed, std::vector<std::string>{"first"});
  EXPECT_EQ(retired.size(), 1u);
  retired.slotFinished(1);
  EXPECT_EQ(retired.size(), 1u);
  retired.slotFinished(0);
  EXPECT_EQ(destroyed, (std::vector<std::string>{"first", "second"}));

  retired.retire([&] { destroyed.push_back("third"); });
  retired.destroyAll();
  EXPECT_EQ(destroyed.back(), "third");
  EXPECT_EQ(retired.size(), 0u);
}

} // namespace
