// The in-program GLSL compiler, the SPIR-V validator and the interface checks that live shader
// reload runs before a rebuilt shader reaches the driver.
#include "platform/shaders/ShaderCompiler.h"
#include "vulkan/ShaderInterface.h"
#include "vulkan/ShaderModule.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Holds the shader sources, with the files they include in its "include" subdirectory.
const fs::path kSources = SOLVENNE_SHADER_SOURCE_DIR;

// Gives each test an empty directory for the sources it writes. The process id in its name keeps
// test programs that run at the same time apart, and clearing it in SetUp covers a run that ended
// before TearDown.
class ShaderCompilerTest : public ::testing::Test {
protected:
  void SetUp() override {
    directory = fs::path(::testing::TempDir()) / ("solvenne_shaders_" + std::to_string(::getpid()));
    fs::remove_all(directory);
    fs::create_directories(directory);
  }
  void TearDown() override { fs::remove_all(directory); }

  // The extension in the name matters, because the shader stage is taken from it. The stream is a
  // temporary that closes at the end of its statement, so the text is on disk before the path is
  // returned.
  fs::path write(const std::string& name, const std::string& text) {
    const fs::path path = directory / name;
    std::ofstream(path) << text;
    return path;
  }

  // Compiles text as the named file, which must compile.
  std::vector<uint32_t> compiled(const std::string& name, const std::string& text) {
    // An EXPECT rather than an ASSERT, because gtest's fatal assertions need a function that
    // returns void. After a failure the test goes on with whatever words there are.
    const CompiledShader shader = compileShader(write(name, text), kSources / "include");
    EXPECT_TRUE(shader.ok()) << shader.error;
    return shader.words;
  }

  fs::path directory;
};

// Compiles the real sources in the program and compares the result byte for byte with the files of
// the build, so a reload of an unchanged shader gives the module the program started with.
TEST_F(ShaderCompilerTest, EveryShaderCompilesToTheWordsTheBuildWrote) {
  size_t shaders = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(kSources)) {
    // Entries without a shader stage, such as the include directory, are passed over.
    if (!shaderStageOf(entry.path())) {
      continue;
    }
    SCOPED_TRACE(entry.path().filename().string());
    ++shaders;
    const CompiledShader shader = compileShader(entry.path(), kSources / "include");
    ASSERT_TRUE(shader.ok()) << shader.error;
    EXPECT_EQ(validateSpirv(shader.words), "");
    // The build keeps the whole source name and appends to it: skybox.vert becomes
    // skybox.vert.spv.
    const std::vector<char> built = readFile(std::string(SOLVENNE_STAGE_DIR) + "/shaders/" +
                                             entry.path().filename().string() + ".spv");
    // The file is counted in bytes and the module in 32-bit words. This has to be fatal, because
    // the memcmp below reads built.size() bytes from both buffers.
    ASSERT_EQ(built.size(), shader.words.size() * sizeof(uint32_t));
    EXPECT_EQ(std::memcmp(built.data(), shader.words.data(), built.size()), 0);
  }
  // Without a lower bound the test would pass on a directory in which no shader was found. Lower
  // it if shaders are removed on purpose.
  EXPECT_GE(shaders, 12u);
}

// The compiler's dependency files live in a private directory of the run under TMPDIR, with a
// name no one can guess beforehand, and the directory is gone once the program has ended, also
// when it ends on a failure. Each case runs in a program of its own (a death test run anew from
// the start), which makes its directory afresh under the TMPDIR it inherits. A run ended by
// SIGINT or SIGTERM removes it too, through the frame loop's ending: that is checked on the
// program itself, in tests/e2e/test_end_on_signal.sh.
TEST(ShaderScratchDirectory, DependencyFilesStayInAPrivateDirectoryRemovedAtExit) {
  // In this style the child process runs the test body again from its top until it reaches its own
  // EXPECT_EXIT, so the setup below has to tell parent and child apart.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr const char* kMarker = "SOLVENNE_TEST_SCRATCH_PARENT";
  // The runs of the case see the directory their parent made, and make nothing themselves.
  fs::path temporary;
  // A child finds the marker in the environment it inherits and takes over the parent's directory.
  // Without this it would make one under its own process id, and the parent's check for leftovers
  // would look in the wrong place.
  if (const char* parent = std::getenv(kMarker)) {
    temporary = parent;
  } else {
    temporary = fs::path(::testing::TempDir()) / ("solvenne_scratch_" + std::to_string(::getpid()));
    fs::remove_all(temporary);
    fs::create_directories(temporary);
    // Both variables must be set before the first EXPECT_EXIT for the child to inherit them; the
    // final 1 replaces a value already there.
    ASSERT_EQ(::setenv("TMPDIR", temporary.c_str(), 1), 0);
    ASSERT_EQ(::setenv(kMarker, temporary.c_str(), 1), 0);
  }
  for (const int exitCode : {0, 1}) {
    SCOPED_TRACE("exit code " + std::to_string(exitCode));
    // The block runs in the child, whose findings reach the parent through the exit code alone. It
    // compiles first, then checks that the scratch directory lies directly under TMPDIR, has its
    // placeholder replaced and is open to its owner alone. If a check fails it exits with 7, which
    // matches neither expected code. std::exit runs exit handlers and static destructors, so
    // cleanup placed there takes place.
    EXPECT_EXIT(
        {
          const CompiledShader shader =
              compileShader(kSources / "skybox.vert", kSources / "include");
          const fs::path scratch = shaderScratchDirectory();
          const bool hidden =
              scratch.parent_path() == temporary &&
              scratch.filename().string().rfind("solvenne-", 0) == 0 &&
              scratch.filename() != "solvenne-XXXXXX" &&
              (fs::status(scratch).permissions() & fs::perms::all) == fs::perms::owner_all;
          std::exit(shader.ok() && !shader.dependencies.empty() && hidden ? exitCode : 7);
        },
        ::testing::ExitedWithCode(exitCode), "");
    // The streamed message is evaluated just when the expectation fails. That matters here, as an
    // iterator over an empty directory must not be dereferenced.
    EXPECT_TRUE(fs::is_empty(temporary))
        << "left behind: " << fs::directory_iterator(temporary)->path();
  }
  ::unsetenv("TMPDIR");
  ::unsetenv(kMarker);
  // The children end in the exit above, so the parent alone gets here, after both have finished.
  fs::remove_all(temporary);
}

// An error message must lead to the place in the source: the file and line for errors in the text,
// and the name of the file that could not be included.
TEST_F(ShaderCompilerTest, ErrorsNameTheFileAndLine) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"syntax.frag", "#version 450\nvoid main() {\n  float x = ;\n}\n", "syntax.frag:3:"},
      {"undeclared.frag",
       "#version 450\nlayout(location = 0) out vec4 c;\nvoid main() { c = y; }\n",
       "undeclared.frag:3:"},
      {"include.frag",
       "#version 450\n#extension GL_GOOGLE_include_directive : require\n"
       "#include \"missing.glsl\"\nvoid main() {}\n",
       "missing.glsl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CompiledShader shader = compileShader(write(c.name, c.text), kSources / "include");
    EXPECT_FALSE(shader.ok());
    // A failed compile must hand out no words, so that a caller cannot pass on a partial module.
    EXPECT_TRUE(shader.words.empty());
    EXPECT_NE(shader.error.find(c.expected), std::string::npos) << shader.error;
  }
  // A file that does not exist and one whose extension names no stage are reported through ok() as
  // well, not by an exception.
  EXPECT_FALSE(compileShader(directory / "absent.frag", kSources / "include").ok());
  EXPECT_FALSE(compileShader(write("notes.txt", "text"), kSources / "include").ok());
}

// Starts from a module that passes and damages one thing at a time, so each refusal can be put
// down to that damage.
TEST_F(ShaderCompilerTest, TheValidatorRejectsBrokenModules) {
  const std::vector<uint32_t> good =
      compiled("good.frag", "#version 450\nlayout(location = 0) out vec4 c;\n"
                            "void main() { c = vec4(1.0); }\n");
  ASSERT_EQ(validateSpirv(good), "");
  // A module ends with the one-word OpFunctionEnd of its last function, so dropping three words
  // leaves the function body unfinished.
  std::vector<uint32_t> truncated(good.begin(), good.end() - 3);
  EXPECT_NE(validateSpirv(truncated), "");
  std::vector<uint32_t> badMagic = good;
  badMagic[0] = 0x12345678;
  EXPECT_NE(validateSpirv(badMagic), "");
  // The id bound says fewer ids than the module uses.
  std::vector<uint32_t> badBound = good;
  // Word 3 of the header is the bound, and ids must be below it, so 2 leaves id 1 as the one valid
  // id.
  badBound[3] = 2;
  EXPECT_NE(validateSpirv(badBound), "");
  EXPECT_NE(validateSpirv({}), "");
}

// Each case is compiled, reflected into an interface and compared with one fixed pipeline
// description. A shader that fits gives an empty string; otherwise the returned text must contain
// the stated part.
TEST_F(ShaderCompilerTest, TheInterfaceCheckComparesAShaderWithItsPipeline) {
  const std::string head = "#version 450\n";
  const std::string fragmentOut = "layout(location = 0) out vec4 c;\n";
  // Set 0 of the pipeline: a vertex uniform buffer, two fragment uniform buffers, a fragment
  // combined image sampler and a compute storage buffer.
  const std::vector<VkDescriptorSetLayoutBinding> layout = {
      {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},
      {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
      {2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
      {3, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
  };
  // The second attribute starts at byte 12, after the three 4-byte floats of the first.
  const std::vector<VkVertexInputAttributeDescription> attributes = {
      {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
      {1, 0, VK_FORMAT_R32G32_SFLOAT, 12},
  };
  // The specialisation maps constant ids to values. Its default is empty, so cases that set no
  // constant leave it out.
  struct Case {
    const char* name;
    std::string text;
    const char* problem; // empty: the shader fits
    Specialisation specialisation = {};
  };
  // The array length is constant 3, which is 4 by default and too long for the two descriptors at
  // binding 1. Given the value 2, as in specialised.frag, the same text fits.
  const std::string fourLights = "layout(constant_id = 3) const int kLights = 4;\n"
                                 "layout(binding = 1) uniform L { vec4 v; } l[kLights];\n"
                                 "void main() { c = l[kLights - 1].v; }\n";
  // What counts is what a shader uses, not what it declares: the sampler at binding 9 in
  // unused.frag is accepted although the layout has no such binding. In storage.comp binding 3 is
  // declared twice, and the one of the wrong type is reported even though the other fits. The
  // check is told of no push constants, so a block that is used is refused.
  const Case cases[] = {
      {"fits.vert",
       head + "layout(location = 0) in vec3 p;\nlayout(location = 1) in vec2 t;\n"
              "layout(binding = 0) uniform U { mat4 m; } u;\n"
              "void main() { gl_Position = u.m * vec4(p + vec3(t, 0.0), 1.0); }\n",
       ""},
      {"fits.frag",
       head + fragmentOut +
           "layout(binding = 1) uniform L { vec4 v; } l[2];\n"
           "layout(binding = 2) uniform sampler2D s;\n"
           "void main() { c = l[1].v * texture(s, vec2(0.5)); }\n",
       ""},
      {"unused.frag",
       head + fragmentOut +
           "layout(binding = 9) uniform sampler2D never;\n"
           "void main() { c = vec4(1.0); }\n",
       ""},
      {"fits.comp",
       head + "layout(local_size_x = 1) in;\nlayout(binding = 3) buffer B { float f[]; } b;\n"
              "void main() { b.f[0] = 1.0; }\n",
       ""},
      {"missing.frag",
       head + fragmentOut +
           "layout(binding = 7) uniform sampler2D s;\n"
           "void main() { c = texture(s, vec2(0.5)); }\n",
       "binding 7 (combined image sampler), which the pipeline's layout does not have"},
      {"type.frag",
       head + fragmentOut +
           "layout(binding = 1) uniform sampler2D s;\n"
           "void main() { c = texture(s, vec2(0.5)); }\n",
       "binding 1 as a combined image sampler; the pipeline's layout holds a uniform buffer"},
      {"storage.comp",
       head + "layout(local_size_x = 1) in;\nlayout(binding = 3) uniform B { float f; } b;\n"
              "layout(binding = 3) buffer O { float o[]; } o;\n"
              "void main() { o.o[0] = b.f; }\n",
       "binding 3 as a uniform buffer"},
      {"count.frag",
       head + fragmentOut +
           "layout(binding = 1) uniform L { vec4 v; } l[4];\n"
           "void main() { c = l[3].v; }\n",
       "4 descriptors at binding 1; the pipeline's layout holds 2"},
      // An array as long as a specialisation constant: its default, or what the pipeline gives.
      {"constant.frag", head + fragmentOut + fourLights,
       "4 descriptors at binding 1; the pipeline's layout holds 2"},
      {"specialised.frag", head + fragmentOut + fourLights, "", {{3, 2}}},
      {"stage.vert",
       head + "layout(binding = 2) uniform sampler2D s;\n"
              "void main() { gl_Position = textureLod(s, vec2(0.5), 0.0); }\n",
       "binding 2, which the pipeline's layout does not give the vertex stage"},
      {"set.frag",
       head + fragmentOut +
           "layout(set = 1, binding = 1) uniform L { vec4 v; } l;\n"
           "void main() { c = l.v; }\n",
       "descriptor set 1"},
      {"push.frag",
       head + fragmentOut +
           "layout(push_constant) uniform P { vec4 v; } p;\n"
           "void main() { c = p.v; }\n",
       "push constants"},
      {"location.vert",
       head + "layout(location = 2) in vec3 n;\nvoid main() { gl_Position = vec4(n, 1.0); }\n",
       "vertex input location 2, which the pipeline's vertex input does not provide"},
      {"integer.vert",
       head + "layout(location = 1) in ivec2 t;\n"
              "void main() { gl_Position = vec4(vec2(t), 0.0, 1.0); }\n",
       "location 1 as signed integer; the pipeline provides float"},
  };
  const std::vector<VkVertexInputAttributeDescription> none;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> words = compiled(c.name, c.text);
    // Dereferenced without a check, so the name of each case must end in an extension that
    // shaderStageOf knows.
    const VkShaderStageFlagBits stage = *shaderStageOf(c.name);
    std::string error;
    const std::optional<ShaderInterface> shader = reflectShader(words, stage, error);
    ASSERT_TRUE(shader) << error;
    // Attributes describe the input of the vertex stage. The inputs of later stages come from the
    // stage before them, which checkStageInterface compares instead.
    const std::string problem = checkShaderInterface(
        *shader, stage, layout, stage == VK_SHADER_STAGE_VERTEX_BIT ? attributes : none,
        c.specialisation);
    // The empty case needs its own comparison, because a search for an empty string succeeds in
    // any text and would hide a problem.
    if (std::string(c.problem).empty()) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
  // A module for another stage has no entry point for this one.
  const std::vector<uint32_t> fragment =
      compiled("stage.frag", head + fragmentOut + "void main() { c = vec4(1.0); }\n");
  std::string error;
  // Reflecting for the wrong stage still succeeds; the absent entry point comes to light in the
  // check that follows.
  const std::optional<ShaderInterface> shader =
      reflectShader(fragment, VK_SHADER_STAGE_VERTEX_BIT, error);
  ASSERT_TRUE(shader) << error;
  EXPECT_NE(checkShaderInterface(*shader, VK_SHADER_STAGE_VERTEX_BIT, layout, attributes)
                .find("no entry point \"main\" for the vertex stage"),
            std::string::npos);
  // A vertex input in a format whose numeric type is unknown is refused, naming the format.
  const std::vector<uint32_t> vertex = compiled("format.vert", cases[0].text);
  const std::optional<ShaderInterface> reader =
      reflectShader(vertex, VK_SHADER_STAGE_VERTEX_BIT, error);
  ASSERT_TRUE(reader) << error;
  // A format with a name is reported by that name, and a value without one by its number.
  for (const auto& [format, text] : {std::pair{VK_FORMAT_UNDEFINED, "in format Undefined,"},
                                     std::pair{static_cast<VkFormat>(4000), "in format 4000,"}}) {
    // Changes a copy, so the second format is tried against otherwise unchanged attributes.
    std::vector<VkVertexInputAttributeDescription> unknown = attributes;
    unknown[1].format = format;
    EXPECT_NE(checkShaderInterface(*reader, VK_SHADER_STAGE_VERTEX_BIT, layout, unknown).find(text),
              std::string::npos)
        << text;
  }
}

// Compiles two neighbouring stages, reflects both and compares the outputs of the first with the
// inputs of the second by location, numeric type and number of components.
TEST_F(ShaderCompilerTest, EachStageReadsWhatTheStageBeforeItWrites) {
  const std::string head = "#version 450\n";
  // Writes 3, 2 and 4 float components at locations 0, 1 and 2; the fragment cases below are
  // measured against these.
  const std::string vertex = head + "layout(location = 0) out vec3 position;\n"
                                    "layout(location = 1) out vec2 uv;\n"
                                    "layout(location = 2) out vec4 colour;\n"
                                    "void main() {\n"
                                    "  position = vec3(0.0); uv = vec2(0.0); colour = vec4(1.0);\n"
                                    "  gl_Position = vec4(0.0);\n"
                                    "}\n";
  const std::string fragmentOut = "layout(location = 0) out vec4 c;\n";
  // Has both kinds of output: corner holds one vec2 for each control point, and edges is one value
  // for the whole patch.
  const std::string tessControl = head + "layout(vertices = 4) out;\n"
                                         "layout(location = 0) in vec2 grid[];\n"
                                         "layout(location = 0) out vec2 corner[];\n"
                                         "layout(location = 1) patch out vec4 edges;\n"
                                         "void main() {\n"
                                         "  corner[gl_InvocationID] = grid[gl_InvocationID];\n"
                                         "  edges = vec4(1.0);\n"
                                         "  gl_TessLevelOuter[0] = 1.0;\n"
                                         "}\n";
  struct Case {
    const char* producer;
    std::string producerText;
    const char* consumer;
    std::string consumerText;
    const char* problem; // empty: they match
  };
  // Reading less than is written is fine: matched.frag takes 3 of the 4 colour components. Reading
  // more is not: components.frag wants 4 where 2 are written. Location 7 is an error in
  // missing.frag, which uses it, but not in unused.frag, which just declares it. For arrays the
  // element counts, so corner is compared as 2 components against 3, whatever its length.
  const Case cases[] = {
      // Built-ins are no part of it, and an input may read fewer components than written.
      {"matched.vert", vertex, "matched.frag",
       head + fragmentOut +
           "layout(location = 0) in vec3 position;\nlayout(location = 1) in vec2 uv;\n"
           "layout(location = 2) in vec3 colour;\n"
           "void main() { c = vec4(position + colour, uv.x) + gl_FragCoord; }\n",
       ""},
      {"missing.vert", vertex, "missing.frag",
       head + fragmentOut + "layout(location = 7) in vec3 x;\nvoid main() { c = vec4(x, 1.0); }\n",
       "the fragment stage reads location 7, which the vertex stage does not write"},
      {"type.vert", vertex, "type.frag",
       head + fragmentOut +
           "layout(location = 1) flat in ivec2 uv;\nvoid main() { c = vec4(uv, 0.0, 1.0); }\n",
       "the fragment stage reads location 1 as signed integer; the vertex stage writes float"},
      {"components.vert", vertex, "components.frag",
       head + fragmentOut + "layout(location = 1) in vec4 uv;\nvoid main() { c = uv; }\n",
       "the fragment stage reads 4 components at location 1; the vertex stage writes 2"},
      {"unused.vert", vertex, "unused.frag",
       head + fragmentOut + "layout(location = 7) in vec3 never;\nvoid main() { c = vec4(1.0); }\n",
       ""},
      // Per control point arrays compare by their elements; per-patch values by location.
      {"patch.tesc", tessControl, "patch.tese",
       head + "layout(quads) in;\nlayout(location = 0) in vec2 corner[];\n"
              "layout(location = 1) patch in vec4 edges;\n"
              "void main() { gl_Position = vec4(corner[0] + corner[3], edges.xy); }\n",
       ""},
      {"arrays.tesc", tessControl, "arrays.tese",
       head + "layout(quads) in;\nlayout(location = 0) in vec3 corner[];\n"
              "void main() { gl_Position = vec4(corner[0], 1.0); }\n",
       "the tessellation evaluation stage reads 3 components at location 0; the tessellation "
       "control stage writes 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.consumer);
    // Both stages come from the file names, so the names in the table need a valid shader
    // extension.
    const VkShaderStageFlagBits producerStage = *shaderStageOf(c.producer);
    const VkShaderStageFlagBits consumerStage = *shaderStageOf(c.consumer);
    std::string error;
    const std::optional<ShaderInterface> producer =
        reflectShader(compiled(c.producer, c.producerText), producerStage, error);
    ASSERT_TRUE(producer) << error;
    const std::optional<ShaderInterface> consumer =
        reflectShader(compiled(c.consumer, c.consumerText), consumerStage, error);
    ASSERT_TRUE(consumer) << error;
    // Here the whole message is compared, not a part of it as in the pipeline check, so a change
    // of wording must be made in the table too.
    EXPECT_EQ(checkStageInterface(*producer, producerStage, *consumer, consumerStage), c.problem);
  }
}

// Reflection must cope with words that are no valid module: it returns no interface and gives a
// reason in the error string.
TEST(ShaderReflection, MalformedModulesAreRefusedWithAReason) {
  // A header is five words long. After it, the upper 16 bits of an instruction's first word give
  // its length in words and the lower 16 its opcode. 0x00000011 has length 0, on which a reader
  // that steps by the length would stand still; 0x0005000f claims 5 words where 2 are left.
  const std::vector<std::vector<uint32_t>> modules = {
      {},
      {0x07230203, 0x00010000, 0, 10},                   // a header cut short
      {0x12345678, 0x00010000, 0, 10, 0},                // not SPIR-V
      {0x07230203, 0x00010000, 0, 10, 0, 0x00000011},    // an instruction of no words
      {0x07230203, 0x00010000, 0, 10, 0, 0x0005000f, 0}, // one running past the end
  };
  for (const std::vector<uint32_t>& module : modules) {
    // A new string for each module, so a reason left over from the one before cannot satisfy the
    // check.
    std::string error;
    EXPECT_FALSE(reflectShader(module, VK_SHADER_STAGE_VERTEX_BIT, error));
    EXPECT_FALSE(error.empty());
  }
}

} // namespace
