/*
 * Keeps a map from stage sources to the files they read, and uses it to turn saves into compiles.
 * start fills the map through preprocess-only runs, notice queues saved files with their times,
 * and poll moves the work on: it finishes the scans first, then the running batch, and only then
 * starts a new batch from the queue. When a run ends, learn updates the map and the remembered
 * contents, which sourcesUsing and differing read. Nothing advances between calls to poll, so it
 * has to be called regularly.
 */
#include "platform/shaders/ShaderRebuilds.h"

#include "platform/shaders/ShaderSources.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// A file's bytes; none when it cannot be read (removed, say).
std::optional<std::string> contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void addOnce(std::vector<fs::path>& paths, const fs::path& path) {
  if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
    paths.push_back(path);
  }
}

} // namespace

struct ShaderRebuilds::Running {
  fs::path source;
  ShaderCompile compile;
  // The files as they were when the compile started: what it compiled.
  std::map<fs::path, std::string> read;
};

// The include directory is derived from the member sourceDirectory, which is declared first and so
// is already set. Paths are normalised because later checks compare them without asking the file
// system.
ShaderRebuilds::ShaderRebuilds(fs::path directory, std::string compilerPath)
    : sourceDirectory(directory.lexically_normal()),
      includeDirectory(shaderIncludeDirectory(sourceDirectory)), compiler(std::move(compilerPath)) {
}

ShaderRebuilds::~ShaderRebuilds() = default;

void ShaderRebuilds::start() {
  std::error_code error;
  for (fs::directory_iterator entry(sourceDirectory, error);
       !error && entry != fs::directory_iterator(); entry.increment(error)) {
    const fs::path source = entry->path().lexically_normal();
    if (!shaderStageOf(source)) {
      continue;
    }
    auto scan = std::make_unique<Running>();
    scan->source = source;
    // Read before the compiler starts: a save made while it runs then differs from this copy, so
    // differing can still find it.
    if (std::optional<std::string> content = contentOf(source)) {
      scan->read[source] = *content;
    }
    scan->compile.start(source, includeDirectory, compiler, true);
    scans.push_back(std::move(scan));
  }
}

bool ShaderRebuilds::busy() const {
  return !scans.empty() || batch != nullptr;
}

void ShaderRebuilds::learn(const fs::path& source, const CompiledShader& compiled,
                           const std::map<fs::path, std::string>& read) {
  if (compiled.dependencies.empty()) {
    // It failed before saying what it read: what it included before stays known.
    uses[source].insert(source);
  } else {
    uses[source] = std::set<fs::path>(compiled.dependencies.begin(), compiled.dependencies.end());
    uses[source].insert(source);
  }
  for (const fs::path& file : uses[source]) {
    auto known = read.find(file);
    if (known != read.end()) {
      compiledContent[file] = known->second;
    } else if (std::optional<std::string> content = contentOf(file)) {
      compiledContent[file] = *content; // newly included: as it is now
    }
  }
}

std::vector<fs::path> ShaderRebuilds::sourcesUsing(const fs::path& file) const {
  const fs::path changed = file.lexically_normal();
  std::vector<fs::path> sources;
  // Lets a source created after start compile on its first save, before uses has an entry for it.
  if (changed.parent_path() == sourceDirectory && shaderStageOf(changed)) {
    sources.push_back(changed);
  }
  for (const auto& [source, used] : uses) {
    if (used.contains(changed)) {
      addOnce(sources, source);
    }
  }
  std::sort(sources.begin(), sources.end());
  return sources;
}

std::vector<fs::path> ShaderRebuilds::differing() const {
  std::set<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator entry(sourceDirectory, error);
       !error && entry != fs::directory_iterator(); entry.increment(error)) {
    if (shaderStageOf(entry->path())) {
      files.insert(entry->path().lexically_normal());
    }
  }
  for (const auto& [source, used] : uses) {
    files.insert(used.begin(), used.end());
  }
  std::vector<fs::path> changed;
  for (const fs::path& file : files) {
    if (file.parent_path() == includeDirectory && sharedWithProgram(file)) {
      continue; // compiled into the program too: a save of it reloads nothing
    }
    auto compiled = compiledContent.find(file);
    const std::optional<std::string> now = contentOf(file);
    // A file with no remembered content counts as changed if it can be read now; a remembered one
    // counts if its bytes differ or it is gone, since an empty optional never equals a string.
    if (compiled == compiledContent.end() ? now.has_value() : now != compiled->second) {
      changed.push_back(file);
    }
  }
  return changed;
}

std::vector<fs::path> ShaderRebuilds::notice(const WatchEvents& events, Clock::time_point now) {
  std::vector<fs::path> saved = events.saved;
  std::vector<fs::path> found;
  if (events.overflowed || !events.returned.empty()) {
    found = differing();
    for (const fs::path& file : found) {
      addOnce(saved, file);
    }
  }
  for (const fs::path& file : saved) {
    if (file.parent_path() == includeDirectory && sharedWithProgram(file)) {
      continue;
    }
    // Only the first save into an empty queue sets firstSave, while lastSave moves with each one
    // and so restarts the quiet time.
    if (waiting.empty()) {
      firstSave = now;
    }
    addOnce(waiting, file.lexically_normal());
    lastSave = now;
  }
  return found;
}

std::optional<ShaderBatch> ShaderRebuilds::poll(Clock::time_point now) {
  if (!scans.empty()) {
    bool ended = true;
    for (const std::unique_ptr<Running>& scan : scans) {
      // poll stands left of && so that it runs for every scan, even after one was found
      // unfinished.
      ended = scan->compile.poll() && ended;
    }
    if (!ended) {
      return std::nullopt;
    }
    for (const std::unique_ptr<Running>& scan : scans) {
      learn(scan->source, scan->compile.result(), scan->read);
    }
    scans.clear();
  }
  if (batch != nullptr) {
    bool ended = true;
    for (const std::unique_ptr<Running>& compile : compiles) {
      ended = compile->compile.poll() && ended;
    }
    if (!ended) {
      return std::nullopt;
    }
    ShaderBatch done = std::move(*batch);
    batch.reset();
    for (const std::unique_ptr<Running>& compile : compiles) {
      // compiles was filled in the order of sources, which keeps results and sources paired by
      // index.
      done.compiled.push_back(compile->compile.result());
      learn(compile->source, done.compiled.back(), compile->read);
    }
    compiles.clear();
    return done;
  }
  // With saves at 0 and 60 ms, a poll at 150 ms sees 90 ms and waits; one at 160 ms starts the
  // batch. Saves that arrive during a compile stay queued, as the returns above come first.
  if (waiting.empty() || now - lastSave < kQuietTime) {
    return std::nullopt;
  }
  // Quiet for long enough: every compile of the saves starts now.
  auto next = std::make_unique<ShaderBatch>();
  next->noticed = firstSave;
  for (const fs::path& file : waiting) {
    const std::vector<fs::path> users = sourcesUsing(file);
    if (users.empty()) {
      continue; // a file no shader uses: an editor's backup or swap file, say
    }
    next->saved +=
        (next->saved.empty() ? "" : ", ") + file.lexically_relative(sourceDirectory).string();
    for (const fs::path& user : users) {
      addOnce(next->sources, user);
    }
  }
  // Cleared even when no shader uses the files, or they would be looked up again at each poll.
  waiting.clear();
  if (next->sources.empty()) {
    return std::nullopt;
  }
  for (const fs::path& source : next->sources) {
    auto compile = std::make_unique<Running>();
    compile->source = source;
    // A source not seen before gets an empty entry here, hence the insert.
    std::set<fs::path> files = uses[source];
    files.insert(source);
    for (const fs::path& file : files) {
      if (std::optional<std::string> content = contentOf(file)) {
        compile->read[file] = *content;
      }
    }
    compile->compile.start(source, includeDirectory, compiler);
    compiles.push_back(std::move(compile));
  }
  batch = std::move(next);
  return std::nullopt;
}
