#pragma once

#include "resources/Texture.h"

#include <string>

// Six-layer cube-compatible texture; face file i (directory + faceNames[i]) fills layer i.
class Cubemap : public Texture {
public:
  Cubemap(DeviceContext* context, std::string directory);

protected:
  void createTextureImage(bool srgb) override;
  void createImageView(bool srgb) override;

public:
  // Prefix of the face files, including the trailing slash.
  std::string directory;
};
