// How live shader reload turns saves into compiles: which shaders a saved file reaches (as the
// compiler reports their includes), saves in a burst as one batch, compiles that never make the
// frame loop wait, and saves lost by the watch found again by content.
#include "platform/shaders/ShaderRebuilds.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = ShaderRebuilds::Clock;
using Paths = std::vector<fs::path>;
using namespace std::chrono_literals;

constexpr const char* kInclude = "#version 450\n#extension GL_GOOGLE_include_directive : require\n";

WatchEvents saves(Paths files) {
  WatchEvents events;
  events.saved = std::move(files);
  return events;
}

WatchEvents overflow() {
  WatchEvents events;
  events.overflowed = true;
  return events;
}

class ShaderRebuildsTest : public ::testing::Test {
protected:
  void SetUp() override {
    src = fs::path(::testing::TempDir()) / ("solvenne_rebuilds_" + std::to_string(::getpid()));
    fs::remove_all(src);
    fs::create_directories(src / "include");
    write(src / "a.frag", std::string(kInclude) + "#include \"common.glsl\"\n" +
                              "layout(location = 0) out vec4 c;\nvoid main() { c = vec4(f()); }\n");
    write(src / "b.vert", std::string(kInclude) +
                              "/* it was here once:\n#include \"common.glsl\"\n*/\n"
                              "#if 0\n#include \"unused.glsl\"\n#endif\n"
                              "#include <records.h>\nvoid main() {}\n");
    write(src / "include" / "common.glsl", "#include \"helper.glsl\"\nfloat f() { return g(); }\n");
    write(src / "include" / "helper.glsl", "float g() { return 1.0; }\n");
    write(src / "include" / "unused.glsl", "this is not GLSL\n");
    write(src / "include" / "records.h", "// shared with the program\n");
  }
  void TearDown() override { fs::remove_all(src); }

  static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

  // Polls as the frame loop does, once a "frame", until a batch has been handed over.
  static ShaderBatch nextBatch(ShaderRebuilds& rebuilds, Clock::time_point now) {
    for (;;) {
      if (std::optional<ShaderBatch> batch = rebuilds.poll(now)) {
        return std::move(*batch);
      }
      EXPECT_TRUE(rebuilds.busy()) << "nothing compiles and no batch came";
      if (!rebuilds.busy()) {
        return {};
      }
      usleep(1000);
    }
  }
  // Lets the dependency scan end.
  static void started(ShaderRebuilds& rebuilds) {
    rebuilds.start();
    while (rebuilds.busy()) {
      EXPECT_FALSE(rebuilds.poll(Clock::now()));
      usleep(1000);
    }
  }

  fs::path src;
};

TEST(ShaderDependencyRule, NamesEveryFileAfterTheColon) {
  struct Case {
    const char* text;
    Paths expected;
  };
  const Case cases[] = {
      {"shader: /s/a.frag /s/include/b.glsl\n", {"/s/a.frag", "/s/include/b.glsl"}},
      {"shader: /s/a.frag \\\n  /s/include/../include/b.glsl\n",
       {"/s/a.frag", "/s/include/b.glsl"}},
      {"shader: /my\\ shaders/a.frag\n", {"/my shaders/a.frag"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseDependencyRule(c.text), c.expected);
  }
}

TEST_F(ShaderRebuildsTest, ASavedFileReachesTheShadersTheCompilerSaysIncludeIt) {
  ShaderRebuilds rebuilds(src);
  started(rebuilds);
  // Through another include; not through a comment or a block the preprocessor leaves out.
  EXPECT_EQ(rebuilds.sourcesUsing(src / "include" / "helper.glsl"), Paths{src / "a.frag"});
  EXPECT_EQ(rebuilds.sourcesUsing(src / "include" / "common.glsl"), Paths{src / "a.frag"});
  EXPECT_TRUE(rebuilds.sourcesUsing(src / "include" / "unused.glsl").empty());
  EXPECT_EQ(rebuilds.sourcesUsing(src / "include" / "records.h"), Paths{src / "b.vert"});
  EXPECT_EQ(rebuilds.sourcesUsing(src / "." / "b.vert"), Paths{src / "b.vert"});
  EXPECT_TRUE(rebuilds.sourcesUsing(src / "a.frag~").empty());

  // An edit that adds an include: the compile of the save teaches it.
  write(src / "b.vert", std::string(kInclude) + "#include \"helper.glsl\"\nvoid main() {}\n");
  const auto now = Clock::now();
  rebuilds.notice(saves({src / "b.vert"}), now);
  const ShaderBatch batch = nextBatch(rebuilds, now + ShaderRebuilds::kQuietTime);
  ASSERT_EQ(batch.compiled.size(), 1u);
  EXPECT_TRUE(batch.compiled[0].ok()) << batch.compiled[0].error;
  EXPECT_EQ(rebuilds.sourcesUsing(src / "include" / "helper.glsl"),
            (Paths{src / "a.frag", src / "b.vert"}));
}

TEST_F(ShaderRebuildsTest, SavesWithinTheQuietTimeAreOneBatch) {
  ShaderRebuilds rebuilds(src);
  started(rebuilds);
  const auto t0 = Clock::now();
  rebuilds.notice(saves({src / "a.frag"}), t0);
  EXPECT_FALSE(rebuilds.poll(t0 + 50ms));
  EXPECT_FALSE(rebuilds.busy()) << "a compile started before the second stage landed";
  rebuilds.notice(saves({src / "b.vert", src / "a.frag.swp"}), t0 + 90ms);
  EXPECT_FALSE(rebuilds.poll(t0 + 150ms));
  EXPECT_FALSE(rebuilds.busy());
  const ShaderBatch batch = nextBatch(rebuilds, t0 + 190ms);
  EXPECT_EQ(batch.sources, (Paths{src / "a.frag", src / "b.vert"}));
  EXPECT_EQ(batch.saved, "a.frag, b.vert");
  EXPECT_EQ(batch.noticed, t0);
  for (const CompiledShader& compiled : batch.compiled) {
    EXPECT_TRUE(compiled.ok()) << compiled.error;
    EXPECT_FALSE(compiled.words.empty());
  }
  EXPECT_FALSE(rebuilds.poll(t0 + 1s));
  EXPECT_FALSE(rebuilds.busy());
}

// A compiler that goes on until the test lets it: while it runs, every poll returns at once.
TEST_F(ShaderRebuildsTest, PollingNeverWaitsForACompiler) {
  const fs::path release = src / "release";
  const fs::path compiler = src / "slow-glslc";
  write(compiler, "#!/bin/sh\ncase \" $* \" in *\" -o - \"*)\n  while [ ! -e '" + release.string() +
                      "' ]; do sleep 0.01; done;;\nesac\nexec '" + shaderCompilerPath() +
                      "' \"$@\"\n");
  fs::permissions(compiler, fs::perms::owner_all);
  ShaderRebuilds rebuilds(src, compiler.string());
  started(rebuilds);
  const auto t0 = Clock::now();
  rebuilds.notice(saves({src / "a.frag"}), t0);
  for (int frame = 0; frame < 20; ++frame) {
    EXPECT_FALSE(rebuilds.poll(t0 + 1s));
    EXPECT_TRUE(rebuilds.busy());
  }
  write(release, "");
  const ShaderBatch batch = nextBatch(rebuilds, t0 + 1s);
  ASSERT_EQ(batch.compiled.size(), 1u);
  EXPECT_TRUE(batch.compiled[0].ok()) << batch.compiled[0].error;
}

// A batch is handed over once every one of its compiles has ended, not when the one started last
// has: the compiler here holds the first compile of the batch until the test lets it go and
// lets the later one end at once.
TEST_F(ShaderRebuildsTest, ABatchWaitsForEachOfItsCompiles) {
  const fs::path release = src / "release";
  const fs::path ended = src / "ended";
  const fs::path compiler = src / "holding-glslc";
  write(compiler, "#!/bin/sh\ncase \" $* \" in\n*\"a.frag -o - \"*)\n  while [ ! -e '" +
                      release.string() + "' ]; do sleep 0.01; done;;\n*\" -o - \"*)\n  '" +
                      shaderCompilerPath() + "' \"$@\"; status=$?\n  : > '" + ended.string() +
                      "'; exit $status;;\nesac\nexec '" + shaderCompilerPath() + "' \"$@\"\n");
  fs::permissions(compiler, fs::perms::owner_all);
  ShaderRebuilds rebuilds(src, compiler.string());
  started(rebuilds);
  const auto t0 = Clock::now();
  rebuilds.notice(saves({src / "a.frag", src / "b.vert"}), t0);
  EXPECT_FALSE(rebuilds.poll(t0 + 1s));
  ASSERT_TRUE(rebuilds.busy());
  for (int wait = 0; wait < 3000 && !fs::exists(ended); ++wait) {
    usleep(10000);
  }
  ASSERT_TRUE(fs::exists(ended)) << "the compile of b.vert never ended";
  // Frames for half a second after the later compile has ended: the batch stays open.
  std::optional<ShaderBatch> early;
  for (int frame = 0; frame < 50 && !early; ++frame) {
    early = rebuilds.poll(t0 + 1s);
    usleep(10000);
  }
  EXPECT_FALSE(early) << "handed over while the first compile still ran";
  EXPECT_TRUE(rebuilds.busy());
  write(release, "");
  const ShaderBatch batch = early ? std::move(*early) : nextBatch(rebuilds, t0 + 1s);
  EXPECT_EQ(batch.sources, (Paths{src / "a.frag", src / "b.vert"}));
  ASSERT_EQ(batch.compiled.size(), 2u);
  for (const CompiledShader& compiled : batch.compiled) {
    EXPECT_TRUE(compiled.ok()) << compiled.error;
    EXPECT_FALSE(compiled.words.empty());
  }
}

// A save that lands while the shader compiles is not lost in the running compile: once it
// ends, another compile follows with the text saved last. The compiler here compiles at once
// and holds its output back until the test lets it go, so the first compile really has the
// first text.
TEST_F(ShaderRebuildsTest, ASaveDuringItsCompileIsCompiledAfterIt) {
  const fs::path release = src / "release";
  const fs::path compiled = src / "compiled";
  const fs::path held = src / "held.spv";
  const fs::path compiler = src / "holding-glslc";
  write(compiler, "#!/bin/sh\ncase \" $* \" in *\" -o - \"*)\n  '" +
                      std::string(shaderCompilerPath()) + "' \"$@\" > '" + held.string() +
                      "'; status=$?\n  : > '" + compiled.string() + "'\n  while [ ! -e '" +
                      release.string() + "' ]; do sleep 0.01; done\n  cat '" + held.string() +
                      "'; exit $status;;\nesac\nexec '" + shaderCompilerPath() + "' \"$@\"\n");
  fs::permissions(compiler, fs::perms::owner_all);
  auto shade = [&](const char* colour) {
    write(src / "a.frag", std::string(kInclude) + "layout(location = 0) out vec4 c;\n" +
                              "void main() { c = vec4(" + colour + "); }\n");
  };
  ShaderRebuilds rebuilds(src, compiler.string());
  started(rebuilds);

  shade("0.25");
  const auto t0 = Clock::now();
  rebuilds.notice(saves({src / "a.frag"}), t0);
  EXPECT_FALSE(rebuilds.poll(t0 + 1s));
  ASSERT_TRUE(rebuilds.busy());
  for (int wait = 0; wait < 3000 && !fs::exists(compiled); ++wait) {
    usleep(10000);
  }
  ASSERT_TRUE(fs::exists(compiled)) << "the first compile never ran";
  shade("0.75");
  rebuilds.notice(saves({src / "a.frag"}), t0 + 2s);
  EXPECT_FALSE(rebuilds.poll(t0 + 2s + ShaderRebuilds::kQuietTime));
  write(release, "");
  const ShaderBatch first = nextBatch(rebuilds, t0 + 2s + ShaderRebuilds::kQuietTime);
  const ShaderBatch second = nextBatch(rebuilds, t0 + 2s + ShaderRebuilds::kQuietTime);
  ASSERT_EQ(first.compiled.size(), 1u);
  ASSERT_EQ(second.compiled.size(), 1u);
  EXPECT_EQ(second.sources, Paths{src / "a.frag"});
  EXPECT_EQ(second.noticed, t0 + 2s);
  EXPECT_TRUE(first.compiled[0].ok()) << first.compiled[0].error;
  EXPECT_TRUE(second.compiled[0].ok()) << second.compiled[0].error;
  // The second has the text saved last, as the build compiles it; the first, the text before.
  const std::vector<uint32_t> last = compileShader(src / "a.frag", src / "include").words;
  EXPECT_FALSE(last.empty());
  EXPECT_EQ(second.compiled[0].words, last);
  EXPECT_NE(first.compiled[0].words, last);
  EXPECT_FALSE(rebuilds.poll(t0 + 10s));
  EXPECT_FALSE(rebuilds.busy());
}

TEST_F(ShaderRebuildsTest, AfterLostEventsWhatDiffersFromTheCompiledSourcesIsRebuilt) {
  ShaderRebuilds rebuilds(src);
  started(rebuilds);
  // Saves the watch lost: one with new content, one rewritten as it was (newer, not different),
  // a header the program compiles too (a rebuild of the program, not of a shader).
  write(src / "include" / "helper.glsl", "float g() { return 2.0; }\n");
  std::string same;
  {
    std::ifstream in(src / "b.vert");
    same.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  write(src / "b.vert", same);
  write(src / "include" / "records.h", "// changed\n");
  const auto t0 = Clock::now();
  EXPECT_EQ(rebuilds.notice(overflow(), t0), Paths{src / "include" / "helper.glsl"});
  const ShaderBatch batch = nextBatch(rebuilds, t0 + ShaderRebuilds::kQuietTime);
  EXPECT_EQ(batch.sources, Paths{src / "a.frag"});
  EXPECT_EQ(batch.saved, "include/helper.glsl");
  // Once compiled, nothing differs any more.
  EXPECT_TRUE(rebuilds.notice(overflow(), t0 + 1s).empty());
}

} // namespace
