#include "resources/ImagePrefetch.h"

#include "resources/Texture.h"

#include <stb_image.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace {

// No texels when the file is not a readable image within the size limit.
DecodedImage decodeRgba(const std::string& path) {
  DecodedImage image;
  if (!isRegularFile(path)) {
    return image;
  }
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info(path.c_str(), &width, &height, &channels) == 0 || width <= 0 || height <= 0 ||
      static_cast<uint32_t>(width) > kMaxTextureDimension ||
      static_cast<uint32_t>(height) > kMaxTextureDimension) {
    return image;
  }
  image.texels = {stbi_load(path.c_str(), &image.width, &image.height, &channels, STBI_rgb_alpha),
                  stbi_image_free};
  return image;
}

} // namespace

ImagePrefetch& ImagePrefetch::instance() {
  static ImagePrefetch prefetch;
  return prefetch;
}

ImagePrefetch::~ImagePrefetch() {
  finish();
}

void ImagePrefetch::add(const std::vector<std::string>& paths) {
  std::lock_guard lock(mutex);
  for (const std::string& path : paths) {
    if (entries.try_emplace(path).second) {
      queue.push_back(path);
    }
  }
  if (!worker.joinable() && !queue.empty()) {
    stopping = false;
    try {
      worker = std::thread([this] { work(); });
    } catch (const std::system_error&) {
      // No thread: every texture decodes its own file, as without a prefetch.
    }
  }
  changed.notify_all();
}

std::optional<DecodedImage> ImagePrefetch::take(const std::string& path) {
  std::unique_lock lock(mutex);
  const auto entry = entries.find(path);
  if (entry == entries.end()) {
    return std::nullopt;
  }
  DecodedImage image;
  if (entry->second.state == State::Queued) {
    // The worker has not reached it: decoding it here is as fast as waiting for it.
    queue.erase(std::find(queue.begin(), queue.end(), path));
    entries.erase(entry);
    lock.unlock();
    image = decodeRgba(path);
  } else {
    changed.wait(lock, [&] { return entry->second.state == State::Done; });
    image = std::move(entry->second.image);
    entries.erase(entry);
    --waiting;
    changed.notify_all();
  }
  if (!image.texels) {
    return std::nullopt;
  }
  return image;
}

void ImagePrefetch::finish() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
    changed.notify_all();
  }
  if (worker.joinable()) {
    worker.join();
  }
  std::lock_guard lock(mutex);
  queue.clear();
  entries.clear();
  waiting = 0;
}

void ImagePrefetch::work() {
  std::unique_lock lock(mutex);
  for (;;) {
    changed.wait(lock, [&] { return stopping || (!queue.empty() && waiting < kMaxWaiting); });
    if (stopping) {
      return;
    }
    const std::string path = queue.front();
    queue.pop_front();
    entries[path].state = State::Decoding;
    lock.unlock();
    DecodedImage image = decodeRgba(path);
    lock.lock();
    Entry& entry = entries[path];
    entry.image = std::move(image);
    entry.state = State::Done;
    ++waiting;
    changed.notify_all();
  }
}
