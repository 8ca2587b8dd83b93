#pragma once

#include "resources/Texture.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

class DeviceContext;

// Process-wide store of 2D textures by file path, so each file is decoded and uploaded once.
class TextureCache {
public:
  static TextureCache& instance();

  // The cached texture for path, created with srgb on first request; later flags are ignored.
  std::shared_ptr<Texture2D> get(const std::string& path, bool srgb);
  // The same for texels in memory, which name keys (an image inside a model file, a texture of
  // one colour): texels() is called only when name is not cached yet.
  std::shared_ptr<Texture2D> get(const std::string& name, bool srgb,
                                 const std::function<TexelImage()>& texels);
  // Destroys every cached texture and forgets it, so a second call does nothing.
  void destroyAll();

  std::map<std::string, std::shared_ptr<Texture2D>> textures;
  // Set by the renderer before the first request.
  DeviceContext* context = nullptr;

private:
  TextureCache() = default;
};
