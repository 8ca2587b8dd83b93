// The GPU records are declared once for C++ and GLSL; this compiles them as GLSL blocks (std140
// for uniforms, std430 for the particle storage) and checks every member offset the shader
// compiler assigns against the C++ layout.
#include "records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The name is pasted into the generated shader as a type and later looked up in the compiler's
// assembly, so it must match the struct's name in records.h exactly.
struct Record {
  std::string name;
  std::vector<size_t> offsets; // C++ offsets, in member order
  size_t size;
};

#define OFF(type, member) offsetof(type, member)

// A record is checked only if it has an entry here. An entry lists all members, padding included,
// in declaration order, because the position in the list serves as the member index in the
// assembly.
const std::vector<Record>& records() {
  static const std::vector<Record> table = {
      {"ObjectUniform",
       {OFF(ObjectUniform, model), OFF(ObjectUniform, normalMatrix),
        OFF(ObjectUniform, viewProjection), OFF(ObjectUniform, lightSpace)},
       sizeof(ObjectUniform)},
      {"AmbientUniform",
       {OFF(AmbientUniform, ambientColor), OFF(AmbientUniform, ambientStrength),
        OFF(AmbientUniform, ambientPad0), OFF(AmbientUniform, ambientPad1),
        OFF(AmbientUniform, ambientPad2)},
       sizeof(AmbientUniform)},
      {"SunUniform",
       {OFF(SunUniform, sunColor), OFF(SunUniform, sunDirection), OFF(SunUniform, sunIntensity),
        OFF(SunUniform, sunPad0), OFF(SunUniform, sunPad1), OFF(SunUniform, sunPad2)},
       sizeof(SunUniform)},
      {"PointLight",
       {OFF(PointLight, position), OFF(PointLight, color), OFF(PointLight, constant),
        OFF(PointLight, linear), OFF(PointLight, quadratic), OFF(PointLight, lightPad0),
        OFF(PointLight, intensity), OFF(PointLight, lightPad1), OFF(PointLight, lightPad2),
        OFF(PointLight, lightPad3)},
       sizeof(PointLight)},
      {"ViewUniform",
       {OFF(ViewUniform, cameraPosition), OFF(ViewUniform, pointLightCount),
        OFF(ViewUniform, shaderSwitch), OFF(ViewUniform, shadowSwitch), OFF(ViewUniform, viewPad0)},
       sizeof(ViewUniform)},
      {"MaterialParams",
       {OFF(MaterialParams, ambient), OFF(MaterialParams, diffuse), OFF(MaterialParams, specular),
        OFF(MaterialParams, shininess), OFF(MaterialParams, materialPad0),
        OFF(MaterialParams, materialPad1), OFF(MaterialParams, materialPad2)},
       sizeof(MaterialParams)},
      {"TerrainFrameUniform",
       {OFF(TerrainFrameUniform, viewProjection), OFF(TerrainFrameUniform, lightSpace),
        OFF(TerrainFrameUniform, cameraXZ), OFF(TerrainFrameUniform, shaderConstant),
        OFF(TerrainFrameUniform, cellSize)},
       sizeof(TerrainFrameUniform)},
      {"SkyUniform", {OFF(SkyUniform, skyMatrix)}, sizeof(SkyUniform)},
      {"ShadowUniform", {OFF(ShadowUniform, lightModel)}, sizeof(ShadowUniform)},
      {"ParticleComputeParams",
       {OFF(ParticleComputeParams, deltaTime), OFF(ParticleComputeParams, totalTime),
        OFF(ParticleComputeParams, computePad0), OFF(ParticleComputeParams, computePad1),
        OFF(ParticleComputeParams, computePad2), OFF(ParticleComputeParams, computePad3),
        OFF(ParticleComputeParams, computePad4), OFF(ParticleComputeParams, computePad5)},
       sizeof(ParticleComputeParams)},
      {"ParticleGraphicsParams",
       {OFF(ParticleGraphicsParams, transform), OFF(ParticleGraphicsParams, view),
        OFF(ParticleGraphicsParams, projection), OFF(ParticleGraphicsParams, cameraPosition)},
       sizeof(ParticleGraphicsParams)},
      {"Particle",
       {OFF(Particle, position), OFF(Particle, life), OFF(Particle, velocity), OFF(Particle, age),
        OFF(Particle, reserved), OFF(Particle, color)},
       sizeof(Particle)},
  };
  return table;
}

// A file that cannot be opened gives an empty string, which later shows up as a record without a
// layout.
std::string readAll(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Member offsets of every struct in the SPIR-V assembly, keyed by struct name.
std::map<std::string, std::map<int, size_t>> offsetsIn(const std::string& assembly) {
  std::map<std::string, std::map<int, size_t>> result;
  // Picks out lines such as "OpMemberDecorate %SkyUniform 0 Offset 0" and captures struct name,
  // member index and byte offset. Other member decorations, such as matrix strides, lack the word
  // Offset and are passed over.
  const std::regex decoration(R"(OpMemberDecorate %(\w+) (\d+) Offset (\d+))");
  for (std::sregex_iterator it(assembly.begin(), assembly.end(), decoration), end; it != end;
       ++it) {
    result[(*it)[1]][std::stoi((*it)[2])] = std::stoul((*it)[3]);
  }
  return result;
}

} // namespace

TEST(RecordLayout, GlslOffsetsMatchTheCppRecords) {
  // The process ID in the name keeps test processes running at the same time out of each other's
  // files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("solvenne-records-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ostringstream shader;
  shader << "#version 450\n#extension GL_GOOGLE_include_directive : require\n"
         << "#include \"records.h\"\n";
  int binding = 0;
  for (const Record& record : records()) {
    // Particle is the one record read from a storage buffer, as an unsized array under std430. The
    // others are single uniform items under std140, and the counter gives each block a binding of
    // its own.
    if (record.name == "Particle") {
      shader << "layout(std430, binding = " << binding++ << ") buffer B" << record.name << " { "
             << record.name << " items[]; } b" << record.name << ";\n";
    } else {
      shader << "layout(std140, binding = " << binding++ << ") uniform B" << record.name << " { "
             << record.name << " item; } b" << record.name << ";\n";
    }
  }
  // The colour becomes one long sum with a term from each block, so each record is really used by
  // the shader and none rests on the compiler keeping an unused declaration.
  shader << "layout(location = 0) out vec4 color;\nvoid main() {\n  color = vec4(0.0)";
  for (const Record& record : records()) {
    if (record.name == "Particle") {
      shader << " + vec4(b" << record.name << ".items[0].life)";
    } else {
      // Comparing a struct with itself yields a bool whatever its members are, so the loop can use
      // any record without knowing a member's name.
      shader << " + vec4(float(b" << record.name << ".item == b" << record.name << ".item))";
    }
  }
  shader << ";\n}\n";
  {
    // The inner scope closes the stream, which puts the text on disk before the compiler opens the
    // file.
    std::ofstream file(dir / "records.frag");
    file << shader.str();
  }

  // With -S the compiler writes readable SPIR-V assembly instead of a binary, which is what the
  // regular expression needs. The -I directory is where the shader's include of records.h is
  // looked up, and the quotes allow spaces in the paths.
  const std::string command =
      std::string(SOLVENNE_GLSLC) + " -S -I \"" + SOLVENNE_SHADER_INCLUDE_DIR + "\" \"" +
      (dir / "records.frag").string() + "\" -o \"" + (dir / "records.spvasm").string() + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const auto offsets = offsetsIn(readAll(dir / "records.spvasm"));
  // The offsets are already in memory, so the directory can go before the checks below, some of
  // which end the test early.
  std::filesystem::remove_all(dir);

  for (const Record& record : records()) {
    SCOPED_TRACE(record.name);
    auto found = offsets.find(record.name);
    ASSERT_NE(found, offsets.end()) << "no layout for the record in the shader";
    // Must come before the loop, since at() throws for an index the shader lacks. It also catches
    // a member added to the struct but not to the table above.
    ASSERT_EQ(found->second.size(), record.offsets.size());
    for (size_t member = 0; member < record.offsets.size(); ++member) {
      EXPECT_EQ(found->second.at(static_cast<int>(member)), record.offsets[member])
          << "member " << member;
    }
    // std140 rounds a struct's size up to a multiple of 16. Matching offsets alone would not
    // reveal a C++ record that ends short of that, for instance one missing its last padding
    // member.
    EXPECT_EQ(record.size % 16, 0u);
  }
}
