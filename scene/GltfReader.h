#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "scene/ModelRecords.h"

// Reading glTF 2.0 models (.gltf with external or data-URI buffers and images, and .glb) into
// plain records. Triangle primitives of the meshes the default scene places are read, with the
// materials and images they use; what is left out (animations, skins, morph targets, cameras,
// lights, primitives that are not triangles, textures on other texture coordinates than the
// first) is named in ModelFile::notices. A model reads files only inside its scene directory.

// Largest model, buffer or image file read.
inline constexpr uint64_t kMaxGltfFileBytes = uint64_t{2} << 30;
// Most memory the records of one model may take: vertices, indices, placed primitives and
// decoded texels together. Sizes are checked against it before anything is allocated.
inline constexpr uint64_t kMaxModelBytes = uint64_t{4} << 30;
// Deepest node hierarchy read.
inline constexpr size_t kMaxNodeDepth = 1000;

// Reads the model file at path, which lies inside sceneDirectory. Throws std::runtime_error with
// one line naming the file for anything it cannot read.
ModelFile readGltfFile(const std::string& path, const std::string& sceneDirectory);

// The same over the file's bytes: name is how messages call the file (and what embedded images
// are named after), baseDirectory is where its relative URIs start, and no file outside
// sceneDirectory is read.
ModelFile parseGltf(const unsigned char* data, size_t size, const std::string& name,
                    const std::string& baseDirectory, const std::string& sceneDirectory);
