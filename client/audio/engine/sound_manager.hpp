#pragma once
// SoundManager: the client's one audio engine.
//
// It plays effects, music and ambience from the sounds folder through the mixer
// backend, mixes them with three master volumes, named buses and ducking, fades them,
// and gives every sound a handle by which it can later be stopped, paused or replaced.
// The game server drives it with `audio` packets (handle_audio_command); the client
// itself uses it for menu sounds, interface cues, connection and download music.
//
// Threads: every public operation may be called from any thread. One re-entrant lock
// guards every table of the engine and its sound cache; per-handle generation numbers
// make late fade steps, watchers and end notifications give up. Fades, bus ramps and
// watchers run on one scheduler thread (none with a manual clock: then the owner calls
// run_due()). End notifications run on the mixer's device thread. No wxWidgets.

#include "client/audio/engine/clock.hpp"
#include "client/audio/mixer/mixer.hpp"
#include "client/core/values.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace corvanta::audio {

inline constexpr int AUDIO_PROTOCOL_VERSION = 1;
inline constexpr int MAX_ACTIVE_EFFECTS = 64;
inline constexpr int MAX_ACTIVE_LAYERS = 32;
inline constexpr std::size_t MAX_GENERATION_ENTRIES = 512;
inline constexpr int MAX_FADE_MS = 60000;

// The asset of an interface cue ("element_focus", "button_press", "error",
// "checkbox_on", "checkbox_off", "list_move", "checkbox_list_on", "checkbox_list_off",
// "dropdown_move"); nothing for any other name.
std::optional<std::string> ui_cue_asset(const std::string& cue);

class SoundCacher;
namespace detail {
class Engine;
}

// The audio output could not be opened (any failure but "already initialised").
class AudioOutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SoundManagerOptions {
  // The sounds folder; by default `sounds` beside the executable, or inside its
  // `_internal` subfolder when that exists. Made canonical once, at construction.
  std::optional<std::filesystem::path> sounds_folder;
  // How the mixer output is opened (the process-wide mixer may already be open).
  OutputConfig output = OutputConfig::from_environment();
  // The clock every timed decision reads; the steady clock when empty. A manual clock
  // means no scheduler thread: the owner calls run_due().
  std::shared_ptr<const Clock> clock;
  // Where decision lines go (one JSON line each); CORVANTA_AUDIO_LOG when empty.
  std::optional<std::filesystem::path> decision_log;
  // Off: the engine acts as if the mixer could not register end notifications and
  // falls back to its 5 ms polling (tools and tests of that path).
  bool end_notifications = true;
  // Called with (handle, volume) for every volume a fade step writes to a
  // stream; for tools and tests. Runs on whichever thread runs the step.
  std::function<void(const std::string& handle, float volume)> fade_write_probe;
};

// The named arguments of play(). A number outside its range is bounded by the engine.
struct PlayOptions {
  bool looping = false;
  std::string handle;                     // empty: a fresh "oneshot:" handle
  std::string bus = "sfx";                // empty counts as "sfx"
  long long fade_in_ms = 0;               // 0..60000
  long long fade_out_ms = 0;              // fade of the sound this one replaces
  int priority = 0;                       // -100..100
  int max_instances = 0;                  // 0..64; 0: no per-asset limit
  std::map<std::string, double> ducking;  // bus -> gain 0..1 imposed while this plays
};

// What a sound is mixed as: which master volume it follows, and which limit counts it.
enum class SoundKind { sfx, music, ambience };

// How a looping layer's stop plays its outro: at once, or when the loop reaches its end.
enum class OutroMode { immediate, boundary };

// Fade times in milliseconds below are bounded by the engine to 0..MAX_FADE_MS.
struct MusicOptions {
  std::string handle = "music";
  std::string bus = "music";
  std::string scope = "global";
  std::string context;
  std::string layer = "main";
  long long fade_in_ms = 800;
  long long fade_out_ms = 800;  // of the music this one replaces
};

struct AmbienceOptions {
  long long fade_in_ms = 1200;
  long long fade_out_ms = 1200;
  std::string handle = "ambience:global:default:environment";
  std::string scope = "global";
  std::string context;
  std::string layer = "environment";
  bool play_intro = true;
  bool seamless = true;
};

struct StopAmbienceOptions {
  long long fade_ms = 1200;
  std::string handle;  // empty: whatever fills the ambience target below
  std::string scope = "global";
  std::string context;
  std::string layer = "environment";
  OutroMode outro_mode = OutroMode::immediate;
};

class SoundManager {
 public:
  // Opens (or reuses) the mixer output and makes the sound cache. Throws
  // AudioOutputError when the output cannot be opened; no engine exists then.
  SoundManager();
  explicit SoundManager(SoundManagerOptions options);
  // Stops every sound at once and stops the scheduler.
  ~SoundManager();
  SoundManager(const SoundManager&) = delete;
  SoundManager& operator=(const SoundManager&) = delete;

  // --- effects (one-shot or looping), stopping, master volumes ---

  // Plays an effect; the started stream, or null when no sound started (invalid or
  // missing asset, refused by a limit). `volume` 0..1, `pan` -1..1, `pitch` 0.25..4 (a
  // rate factor); a value that is not finite takes the default.
  std::shared_ptr<Stream> play(const std::string& asset, double volume = 1.0, double pan = 0.0, double pitch = 1.0,
                               const PlayOptions& options = {});
  // Fade times in milliseconds, bounded to 0..MAX_FADE_MS. `play_outros`: ambience
  // layers end on their outros, as `outro_mode` says.
  void stop_sound(const std::string& handle, long long fade_ms = 0);
  void stop_all(long long fade_ms = 0, bool play_outros = false, OutroMode outro_mode = OutroMode::immediate);

  // Master volumes 0..1, bounded; a value that is not finite takes the initial one
  // (music 0.2, effects 1.0, ambience 0.3).
  void set_music_volume(double volume);
  void set_sound_volume(double volume);
  void set_ambience_volume(double volume);
  double music_volume() const;
  double sound_volume() const;
  double ambience_volume() const;

  // menuclick_sound / menuenter_sound at volume 0.5, priority 100.
  std::shared_ptr<Stream> play_menuclick();
  std::shared_ptr<Stream> play_menuenter();
  std::string menuclick_sound() const;
  std::string menuenter_sound() const;
  void set_menuclick_sound(const std::string& asset);
  void set_menuenter_sound(const std::string& asset);

  // Interface cues: the cue's asset at volume 0.5 on the bus "ui", priority 100, at
  // most 2 instances of one asset. Null for an unknown cue or when nothing started.
  std::shared_ptr<Stream> play_ui_cue(const std::string& cue);

  // Canonical absolute path of the sounds folder.
  std::filesystem::path sounds_folder() const;

  // --- layers and the server's `audio` packet ---

  // True when the packet was accepted and carried out; false when it was rejected.
  bool handle_audio_command(const Json& packet);

  // True when a layer was installed (the intro's when an intro plays).
  bool music(const std::string& asset, bool loop = true, bool fade_old = true, const MusicOptions& options = {});
  bool ambience(const std::string& intro, const std::string& loop, const std::string& outro,
                const AmbienceOptions& options = {});
  void stop_ambience(bool force = false, const StopAmbienceOptions& options = {});
  void pause_music(long long fade_ms = 800, const std::string& handle = "music");
  void resume_music(long long fade_ms = 800, const std::string& handle = "music");
  void stop_music(bool fade = true, long long fade_ms = 800, const std::string& handle = "music");
  // True when `handle` plays a sound of `kind` (and of `asset`, when one is named).
  bool has_managed_audio(SoundKind kind, const std::string& handle = {}, const std::string& asset = {}) const;

  // --- state for tools and tests ---

  // Manual clock: runs the fades, ramps and watchers now due. Returns how many ran.
  std::size_t run_due();
  std::size_t source_count() const;
  std::size_t generation_entries() const;
  // The handles now registered, in registration order.
  std::vector<std::string> handles() const;
  // The current gain of a bus (1.0 when never set).
  double bus_gain(const std::string& bus) const;
  // The sound cache: files read from disk, streams still tracked (after forgetting
  // those that are neither pinned nor playing), files held.
  std::size_t cache_file_reads() const;
  std::size_t cache_tracked_streams() const;
  std::size_t cache_files() const;

 private:
  std::shared_ptr<detail::Engine> engine_;
};

}  // namespace corvanta::audio
