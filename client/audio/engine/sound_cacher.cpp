#include "client/audio/engine/sound_cacher.hpp"

#include "client/core/utf8_path.hpp"

#include "client/audio/engine/sound_manager.hpp"
#include "client/core/log.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <unordered_set>

namespace corvanta::audio {

SoundCacher::SoundCacher(const OutputConfig& output) {
  const MixerStatus status = Mixer::instance().initialise(output);
  if (status.ok()) return;
  if (status.code == MixerError::already_initialised || status.text.find("already initialized") != std::string::npos) {
    log::info("corvanta", "SoundCacher: the audio output is open already; playing on it.");
    return;
  }
  log::error("corvanta", "SoundCacher: could not open the audio output: " + status.text);
  throw AudioOutputError(status.text.empty() ? "audio output failed" : status.text);
}

Bytes SoundCacher::load(const std::string& path, std::string* error) {
  {
    std::lock_guard lock(mutex_);
    if (auto hit = index_.find(path); hit != index_.end()) {
      cache_.splice(cache_.end(), cache_, hit->second);
      return hit->second->second;
    }
  }
  // A folder opens like a file, and on some file systems reports an end far beyond
  // any memory: only regular files are read.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path_from_utf8(path), ec)) {
    if (error) *error = "cannot read " + path + ": not a file";
    return nullptr;
  }
  std::ifstream file(path_from_utf8(path), std::ios::binary | std::ios::ate);
  const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : -1;
  if (size < 0) {
    if (error) *error = "cannot open " + path;
    return nullptr;
  }
  std::shared_ptr<std::vector<std::uint8_t>> bytes;
  try {
    bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(size));
  } catch (const std::exception&) {  // more than memory can hold
    if (error) *error = "cannot read " + path;
    return nullptr;
  }
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(bytes->data()), size)) {
    if (error) *error = "cannot read " + path;
    return nullptr;
  }
  std::lock_guard lock(mutex_);
  ++file_reads_;
  // Another thread may have read the same file meanwhile: one copy is kept.
  if (auto hit = index_.find(path); hit != index_.end()) return hit->second->second;
  cache_.emplace_back(path, std::move(bytes));
  index_[path] = std::prev(cache_.end());
  return cache_.back().second;
}

std::shared_ptr<Stream> SoundCacher::create(const std::string& path, float pan, float volume, float pitch, bool looping,
                                            bool pinned, std::string* error) {
  Bytes bytes = load(path, error);
  if (!bytes) return nullptr;
  MixerStatus status;
  std::shared_ptr<Stream> stream = Mixer::instance().create_stream(bytes, &status);
  if (!stream) {
    if (error) *error = status.text.empty() ? "cannot decode " + path : status.text;
    return nullptr;
  }
  // Only what differs from the stream's defaults is set.
  if (pan != 0.0f) stream->set_pan(pan);
  if (volume != 1.0f) stream->set_volume(volume);
  if (pitch != 1.0f) stream->set_rate(std::trunc(stream->rate() * pitch));
  stream->set_loop(looping);
  std::lock_guard lock(mutex_);
  refs_.push_back(stream);
  ref_files_[stream.get()] = path;
  if (pinned) pinned_.insert(stream.get());
  clean_locked();
  _trim_cache();
  return stream;
}

std::shared_ptr<Stream> SoundCacher::play(const std::string& path, float pan, float volume, float pitch, bool looping,
                                          bool pinned, std::string* error) {
  std::shared_ptr<Stream> stream = create(path, pan, volume, pitch, looping, pinned, error);
  if (stream) stream->play();
  return stream;
}

void SoundCacher::pin(const std::shared_ptr<Stream>& stream) {
  if (!stream) return;
  std::lock_guard lock(mutex_);
  pinned_.insert(stream.get());
}

void SoundCacher::unpin(const std::shared_ptr<Stream>& stream) {
  if (!stream) return;
  std::lock_guard lock(mutex_);
  pinned_.erase(stream.get());
  clean_locked();
  _trim_cache();
}

void SoundCacher::clean() {
  std::lock_guard lock(mutex_);
  clean_locked();
}

void SoundCacher::clean_locked() {
  std::vector<std::shared_ptr<Stream>> kept;
  kept.reserve(refs_.size());
  for (auto& stream : refs_) {
    if (pinned_.count(stream.get()) != 0 || stream->is_playing()) {
      kept.push_back(std::move(stream));
    } else {
      ref_files_.erase(stream.get());
    }
  }
  refs_.swap(kept);
}

std::size_t SoundCacher::file_reads() const {
  std::lock_guard lock(mutex_);
  return file_reads_;
}

std::size_t SoundCacher::cached_files() const {
  std::lock_guard lock(mutex_);
  return cache_.size();
}

std::size_t SoundCacher::tracked_streams() const {
  std::lock_guard lock(mutex_);
  return refs_.size();
}

bool SoundCacher::holds(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return index_.count(path) != 0;
}

std::size_t SoundCacher::cached_bytes() const {
  std::lock_guard lock(mutex_);
  return cached_bytes_locked();
}

std::size_t SoundCacher::cached_bytes_locked() const {
  std::size_t total = 0;
  for (const auto& entry : cache_) total += entry.second->size();
  return total;
}

std::vector<std::string> SoundCacher::cached_paths() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> paths;
  for (const auto& entry : cache_) paths.push_back(entry.first);
  return paths;
}

void SoundCacher::_trim_cache() {
  std::unordered_set<std::string> active;
  for (const auto& [stream, path] : ref_files_) active.insert(path);
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (cache_.size() <= MAX_CACHED_SOUNDS && cached_bytes_locked() <= MAX_CACHED_SOUND_BYTES) return;
    if (active.count(it->first) != 0) {
      ++it;
      continue;
    }
    index_.erase(it->first);
    it = cache_.erase(it);
  }
}

}  // namespace corvanta::audio
