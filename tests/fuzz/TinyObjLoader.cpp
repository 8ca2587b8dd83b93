// The OBJ parser compiled into the fuzzer with the same instrumentation as our code, so its
// branches guide the fuzzer and its memory errors are caught too.
#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>
