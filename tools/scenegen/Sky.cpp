#include "Sky.h"

#include "Image.h"
#include "Noise.h"

#include <cmath>

glm::vec3 skyColor(glm::vec3 dir, glm::vec3 sunDir) {
  const glm::vec3 zenith = linearFromSrgb(glm::vec3(0.22f, 0.44f, 0.78f));
  const glm::vec3 upper = linearFromSrgb(glm::vec3(0.42f, 0.62f, 0.88f));
  const glm::vec3 haze = linearFromSrgb(glm::vec3(0.86f, 0.86f, 0.84f));
  const glm::vec3 warmHaze = linearFromSrgb(glm::vec3(0.93f, 0.86f, 0.74f));
  const glm::vec3 ground = linearFromSrgb(glm::vec3(0.74f, 0.60f, 0.43f));
  const glm::vec3 groundFar = linearFromSrgb(glm::vec3(0.82f, 0.72f, 0.58f));

  float cosSun = glm::dot(dir, sunDir);
  float sunSide = 0.5f + 0.5f * cosSun;
  glm::vec3 horizon = glm::mix(haze, warmHaze, sunSide * sunSide);

  glm::vec3 color;
  if (dir.y >= 0.0f) {
    float h = dir.y;
    color = glm::mix(upper, zenith, smoothstep(0.25f, 1.0f, h));
    color = glm::mix(color, horizon, std::pow(1.0f - h, 6.0f));

    // Thin high cirrus, fading out toward the horizon and the zenith.
    glm::vec2 plane = glm::vec2(dir.x, dir.z) / (h + 0.15f);
    float wisps = fbm3(glm::vec3(plane.x * 1.4f, plane.y * 0.45f, 3.1f), 5, 71U);
    float cover = smoothstep(0.05f, 0.45f, wisps) * smoothstep(0.04f, 0.2f, h) *
                  (1.0f - smoothstep(0.55f, 0.9f, h));
    color = glm::mix(color, glm::vec3(0.95f, 0.93f, 0.90f), 0.55f * cover);
  } else {
    float d = -dir.y;
    color = glm::mix(groundFar, ground, smoothstep(0.0f, 0.4f, d));
    color = glm::mix(color, horizon, std::exp(-d * 40.0f));
  }

  // Sun: forward-scattering glow and a bright disc of about one degree radius.
  float c = std::max(cosSun, 0.0f);
  glm::vec3 glowColor(1.0f, 0.86f, 0.62f);
  color += glowColor *
           (0.10f * std::pow(c, 6.0f) + 0.30f * std::pow(c, 60.0f) + 0.9f * std::pow(c, 900.0f));
  float angle = std::acos(glm::clamp(cosSun, -1.0f, 1.0f));
  float disc = 1.0f - smoothstep(0.0150f, 0.0185f, angle);
  color = glm::mix(color, glm::vec3(1.0f, 0.98f, 0.92f) * 1.2f, disc);
  return color;
}

glm::vec3 cubeTexelDirection(int layer, int x, int y, int size) {
  float s = 2.0f * (static_cast<float>(x) + 0.5f) / static_cast<float>(size) - 1.0f;
  float t = 2.0f * (static_cast<float>(y) + 0.5f) / static_cast<float>(size) - 1.0f;
  glm::vec3 d;
  switch (layer) {
  case 0:
    d = glm::vec3(1.0f, -t, -s);
    break;
  case 1:
    d = glm::vec3(-1.0f, -t, s);
    break;
  case 2:
    d = glm::vec3(s, 1.0f, t);
    break;
  case 3:
    d = glm::vec3(s, -1.0f, -t);
    break;
  case 4:
    d = glm::vec3(s, -t, 1.0f);
    break;
  default:
    d = glm::vec3(-s, -t, -1.0f);
    break;
  }
  return glm::normalize(d);
}

void writeSky(const std::string& skyDir, glm::vec3 sunDir, int size) {
  static const char* const kFaceNames[6] = {"nx.png", "px.png", "ny.png",
                                            "py.png", "nz.png", "pz.png"};
  for (int layer = 0; layer < 6; ++layer) {
    Image face(size, size, 3);
    forEachRow(size, [&](int y) {
      for (int x = 0; x < size; ++x) {
        glm::vec3 c = skyColor(cubeTexelDirection(layer, x, y, size), sunDir);
        face.setRgb(x, y, srgbFromLinear(glm::clamp(c, 0.0f, 1.0f)));
      }
    });
    writePng(skyDir + kFaceNames[layer], face, true);
  }
}
