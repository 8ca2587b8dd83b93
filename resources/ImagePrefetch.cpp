/*
 * Decodes image files on one worker thread and hands each result out once. `add` records a path in
 * both `entries` and `queue`, the worker takes it from Queued through Decoding to Done, and `take`
 * removes it, decoding the file itself if the worker had not begun. One mutex guards this shared
 * state but is released during each decode, and one condition variable wakes both sides.
 */
#include "resources/ImagePrefetch.h"

#include "resources/Texture.h"

#include <stb_image.h>

#include <algorithm>
#include <system_error>
#include <utility>

DecodedImage decodeImageFile(const std::string& path) {
  DecodedImage image;
  if (!isRegularFile(path)) {
    return image;
  }
  int width = 0;
  int height = 0;
  int channels = 0;
  // Reads just the header, so an oversized image is refused before its texels are decoded. A
  // header stb_image cannot read passes on to `stbi_load`, whose null result leaves `texels`
  // empty.
  if (stbi_info(path.c_str(), &width, &height, &channels) != 0 &&
      (static_cast<uint32_t>(width) > kMaxTextureDimension ||
       static_cast<uint32_t>(height) > kMaxTextureDimension)) {
    return image;
  }
  image.texels = {stbi_load(path.c_str(), &image.width, &image.height, &channels, STBI_rgb_alpha),
                  stbi_image_free};
  return image;
}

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
  // A joined worker is no longer joinable, so `add` after `finish` starts a new one.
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
    // Decoding without the lock lets the worker carry on with other files meanwhile.
    lock.unlock();
    image = decodeImageFile(path);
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

DecodedImage ImagePrefetch::load(const std::string& path) {
  if (std::optional<DecodedImage> prefetched = take(path)) {
    return std::move(*prefetched);
  }
  // Not queued, or the worker could not decode it: reading it here fails the usual way.
  return decodeImageFile(path);
}

void ImagePrefetch::finish() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
    changed.notify_all();
  }
  // Joined without the lock, because a worker in mid-decode needs the mutex to store its image
  // before it can see `stopping`.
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
    // With three images waiting the worker decodes a fourth, then sleeps until `take` brings
    // `waiting` below 4 again.
    changed.wait(lock, [&] { return stopping || (!queue.empty() && waiting < kMaxWaiting); });
    if (stopping) {
      return;
    }
    const std::string path = queue.front();
    queue.pop_front();
    entries[path].state = State::Decoding;
    lock.unlock();
    DecodedImage image = decodeImageFile(path);
    lock.lock();
    Entry& entry = entries[path];
    entry.image = std::move(image);
    entry.state = State::Done;
    ++waiting;
    changed.notify_all();
  }
}
