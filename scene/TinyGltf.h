#pragma once

// The glTF parser as the program builds it, the same in every file that includes it: it decodes
// no images and writes none (the reader decodes the images a material uses, with the texture
// limits), and it has no file access of its own (the reader's callbacks do all reading).
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_FS
#include <tiny_gltf.h>
