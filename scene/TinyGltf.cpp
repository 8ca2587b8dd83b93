// The one place the glTF parser's code is compiled.
#define TINYGLTF_IMPLEMENTATION
// Its writer uses file streams, which it includes only with its own file access.
#include <fstream>

#include "scene/TinyGltf.h"
