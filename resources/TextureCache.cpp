#include "resources/TextureCache.h"

#include <stdexcept>

TextureCache& TextureCache::instance() {
  // Never deleted: textures must be destroyed explicitly before the device anyway.
  static TextureCache* cache = new TextureCache();
  return *cache;
}

std::shared_ptr<Texture2D> TextureCache::get(const std::string& path, bool srgb) {
  if (auto found = textures.find(path); found != textures.end()) {
    return found->second;
  }
  if (context == nullptr) {
    throw std::runtime_error("Texture cache has no device context!");
  }
  auto texture = std::make_shared<Texture2D>(context, path);
  texture->create(srgb);
  texture->setName("texture " + path);
  textures.emplace(path, texture);
  return texture;
}

void TextureCache::destroyAll() {
  for (auto& [path, texture] : textures) {
    texture->destroy();
  }
  textures.clear();
}
