#pragma once

#include "scene/Vertex.h"

// Sets the vertex's tangent and bitangent from its normal alone, for models that store no
// tangents: the fixed reference (0, 1, 1) made orthogonal to the normal, not derived from the
// texture coordinates. The normal is used as stored (not renormalised); the frame is always
// orthonormal and finite, also for a zero, tiny or huge normal.
void buildReferenceTangentFrame(Vertex& vertex);
