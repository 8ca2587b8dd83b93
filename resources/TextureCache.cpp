/*
 * Creates each 2D texture on its first request and returns the same shared object for that name
 * until `destroyAll` clears the map.
 */
#include "resources/TextureCache.h"

#include <stdexcept>

TextureCache& TextureCache::instance() {
  // Never deleted: textures must be destroyed explicitly before the device anyway.
  static TextureCache* cache = new TextureCache();
  return *cache;
}

std::shared_ptr<Texture2D> TextureCache::get(const std::string& path, bool srgb) {
  return get(path, srgb, nullptr);
}

std::shared_ptr<Texture2D> TextureCache::get(const std::string& name, bool srgb,
                                             const std::function<TexelImage()>& texels) {
  if (auto found = textures.find(name); found != textures.end()) {
    return found->second;
  }
  if (context == nullptr) {
    throw std::runtime_error("Texture cache has no device context!");
  }
  auto texture = texels ? std::make_shared<Texture2D>(context, name, texels())
                        : std::make_shared<Texture2D>(context, name);
  // Stored only after `create` and `setName` succeed, so a texture that throws is not cached and a
  // later request tries again.
  texture->create(srgb);
  texture->setName("texture " + name);
  textures.emplace(name, texture);
  return texture;
}

void TextureCache::destroyAll() {
  // Releases the GPU objects even where a caller still holds the shared pointer.
  for (auto& [path, texture] : textures) {
    texture->destroy();
  }
  textures.clear();
}
