// How live shader reload finds the sources, learns which shaders a saved file touches, notices
// saves and keeps replaced pipelines until no frame in flight can use them.
#include "platform/shaders/ShaderSources.h"
#include "platform/DirectoryWatch.h"
#include "vulkan/RetiredObjects.h"

#include <gtest/gtest.h>
#include <unistd.h>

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

TEST_F(ShaderSourcesTest, ASavedFileReachesEveryShaderThatIncludesIt) {
  const fs::path src = root / "src";
  write(src / "a.frag", "#version 450\n#include \"common.glsl\"\nvoid main() {}\n");
  write(src / "b.vert", "#version 450\nvoid main() {}\n");
  write(src / "c.comp", "#version 450\n  #  include <records.h>\n");
  write(src / "notes.txt", "#include \"common.glsl\"\n");
  write(src / "include" / "common.glsl", "#include \"records.h\"\n#include \"absent.glsl\"\n");
  write(src / "include" / "records.h", "// shared with the program\n");
  const ShaderDependencies dependencies = ShaderDependencies::scan(src);

  using Paths = std::vector<fs::path>;
  EXPECT_EQ(dependencies.sourcesUsing(src / "include" / "common.glsl"), Paths{src / "a.frag"});
  EXPECT_EQ(dependencies.sourcesUsing(src / "include" / "records.h"),
            (Paths{src / "a.frag", src / "c.comp"}));
  EXPECT_EQ(dependencies.sourcesUsing(src / "b.vert"), Paths{src / "b.vert"});
  EXPECT_EQ(dependencies.sourcesUsing(src / "." / "a.frag"), Paths{src / "a.frag"});
  EXPECT_TRUE(dependencies.sourcesUsing(src / "notes.txt").empty());
  EXPECT_TRUE(dependencies.sourcesUsing(src / "a.frag~").empty());

  EXPECT_TRUE(sharedWithProgram(src / "include" / "records.h"));
  EXPECT_FALSE(sharedWithProgram(src / "include" / "common.glsl"));
}

TEST_F(ShaderSourcesTest, TheWatchReportsEachSaveOnceWithoutBlocking) {
  const fs::path src = root / "src";
  DirectoryWatch watch;
  std::string error;
  ASSERT_TRUE(watch.add(src, error)) << error;
  ASSERT_TRUE(watch.add(src / "include", error)) << error;
  EXPECT_FALSE(watch.add(root / "absent", error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(watch.takeChanges().empty());

  // Written in place twice, saved by renaming a new file over the old, and in the include
  // directory; a new directory is no save.
  write(src / "a.frag", "one");
  write(src / "a.frag", "two");
  write(root / "a.frag.new", "three");
  fs::rename(root / "a.frag.new", src / "b.frag");
  write(src / "include" / "common.glsl", "four");
  fs::create_directory(src / "sub");
  EXPECT_EQ(watch.takeChanges(), (std::vector<fs::path>{src / "a.frag", src / "b.frag",
                                                        src / "include" / "common.glsl"}));
  EXPECT_TRUE(watch.takeChanges().empty());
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
