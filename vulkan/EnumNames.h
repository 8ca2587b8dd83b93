#pragma once

#include <vulkan/vulkan.h>

#include <string>

// Names and format traits of Vulkan's enums for messages and checks, as the Vulkan-Hpp headers
// give them. Those headers are slow to compile, so only EnumNames.cpp includes them.

// A shader stage in words: "vertex", "tessellation control"; "unknown" for a value the headers
// do not know.
std::string shaderStageName(VkShaderStageFlagBits stage);
// A descriptor type in words: "combined image sampler", "uniform buffer dynamic"; "descriptor of
// an unknown type" for a value the headers do not know.
std::string descriptorTypeName(VkDescriptorType type);
// A format as the headers name it, "R32G32B32Sfloat"; its number for one they do not know.
std::string formatName(VkFormat format);
// How a format's first component reads ("SFLOAT", "UNORM", "SINT", "UINT", ...); empty for a
// format whose components the headers do not describe.
std::string formatNumericFormat(VkFormat format);
