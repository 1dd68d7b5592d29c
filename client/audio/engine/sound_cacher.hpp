#pragma once
// SoundCacher: whole sound files held in memory, keyed by their path, and the
// playable streams made from those bytes, so that a sound that plays often is read
// from disk once. It remembers which streams are alive and never lets go of the bytes
// of a file that a tracked stream uses; otherwise it keeps to MAX_CACHED_SOUNDS files
// and MAX_CACHED_SOUND_BYTES bytes (soft limits). It opens the mixer output when made.
//
// Threads: any thread. The cache's own lock guards its tables and is never held while a
// file is read or a sound decoded, so that a slow first play holds up nobody else.

#include "client/audio/mixer/mixer.hpp"

#include <cstddef>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvanta::audio {

inline constexpr std::size_t MAX_CACHED_SOUNDS = 128;
inline constexpr std::size_t MAX_CACHED_SOUND_BYTES = 100663296;  // 96 MiB

class SoundCacher {
 public:
  // Opens the mixer output with `output`. "Already initialised" is the normal case
  // for every cache after the first and reuses the open output; any other failure
  // is logged and thrown as AudioOutputError.
  explicit SoundCacher(const OutputConfig& output = OutputConfig::from_environment());
  SoundCacher(const SoundCacher&) = delete;
  SoundCacher& operator=(const SoundCacher&) = delete;

  // A stream of the file at `path`, not started; null with `error` set when the file
  // cannot be read or decoded. Pan, volume and pitch are already bounded by the caller.
  std::shared_ptr<Stream> create(const std::string& path, float pan = 0.0f, float volume = 1.0f, float pitch = 1.0f,
                                 bool looping = false, bool pinned = false, std::string* error = nullptr);
  // create, then start the stream.
  std::shared_ptr<Stream> play(const std::string& path, float pan = 0.0f, float volume = 1.0f, float pitch = 1.0f,
                               bool looping = false, bool pinned = false, std::string* error = nullptr);

  void pin(const std::shared_ptr<Stream>& stream);
  void unpin(const std::shared_ptr<Stream>& stream);
  // Forgets tracked streams that are neither pinned nor playing.
  void clean();

  // What the cache holds now (tools and tests).
  std::size_t file_reads() const;
  std::size_t cached_files() const;
  std::size_t cached_bytes() const;
  std::size_t tracked_streams() const;
  bool holds(const std::string& path) const;
  // Held paths from the least recently used to the most recently used.
  std::vector<std::string> cached_paths() const;

 private:
  using Entry = std::pair<std::string, Bytes>;

  Bytes load(const std::string& path, std::string* error);
  // The rest hold mutex_.
  void clean_locked();
  std::size_t cached_bytes_locked() const;
  void _trim_cache();

  mutable std::mutex mutex_;
  std::list<Entry> cache_;  // least recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  std::vector<std::shared_ptr<Stream>> refs_;  // in creation order
  std::unordered_map<const Stream*, std::string> ref_files_;
  std::set<const Stream*> pinned_;
  std::size_t file_reads_ = 0;
};

}  // namespace corvanta::audio
