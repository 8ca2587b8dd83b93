#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Texels of an image file expanded to RGBA, four bytes per texel, rows from the top.
struct DecodedImage {
  int width = 0;
  int height = 0;
  std::unique_ptr<unsigned char, void (*)(void*)> texels{nullptr, nullptr};
};

// The file's texels as RGBA, read as every texture reads it: only from a regular file, and not
// at all when its header declares a side over kMaxTextureDimension (the texture's own size check
// reports that). No texels when the file is not an image stb_image can decode.
DecodedImage decodeImageFile(const std::string& path);

// Decodes image files on a background thread ahead of their use. The textures of the scene are
// created one after another on the main thread, and decoding their files takes longer than the
// rest of the start-up before the first frame; decoded here, beside the device and pipeline
// set-up and the uploads of earlier textures, they are ready when their texture asks.
//
// Textures ask through `load`, which hands out each queued image once and decodes any other file
// on the spot, so a file that cannot be decoded fails as it always did.
class ImagePrefetch {
public:
  // At most this many decoded images wait to be taken; the worker pauses beyond that, so the
  // prefetch never holds much more memory than the textures being created.
  static constexpr size_t kMaxWaiting = 4;

  static ImagePrefetch& instance();

  ImagePrefetch() = default;
  ~ImagePrefetch();
  ImagePrefetch(const ImagePrefetch&) = delete;
  ImagePrefetch& operator=(const ImagePrefetch&) = delete;

  // Queues the files in order; a file already queued or decoded is not queued again.
  void add(const std::vector<std::string>& paths);
  // The decoded image of path, once: waited for while the worker decodes it, decoded here if the
  // worker has not started on it. Nothing when path was not queued (or was taken already) or
  // could not be decoded.
  std::optional<DecodedImage> take(const std::string& path);
  // The texels a texture reads from path: the prefetched ones (take) or, for a file that was not
  // queued or could not be decoded, decodeImageFile now.
  DecodedImage load(const std::string& path);
  // Stops the worker after its current file and drops everything queued or decoded.
  void finish();

private:
  enum class State { Queued, Decoding, Done };
  struct Entry {
    State state = State::Queued;
    DecodedImage image;
  };

  void work();

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> queue;
  std::map<std::string, Entry> entries;
  size_t waiting = 0; // decoded images not yet taken
  bool stopping = false;
  std::thread worker;
};
