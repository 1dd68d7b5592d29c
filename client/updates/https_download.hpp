#pragma once
// One streamed HTTPS download into a file, with libcurl.
//
// Only https is spoken, for the first request and for every redirect; the peer's
// certificate and host name are always verified. The body goes to "<destination>.part",
// created afresh for this user only, and is renamed to the destination only when the
// whole body has arrived, so a cancelled or failed download never leaves a file under
// the destination's name. The transfer ends in an error when the server answers with a
// status outside 200..299, when the body would pass the size bound, when the announced
// length does not fit in the free space of the destination's folder, or when the
// transfer stays below the low-speed limit for its whole period (a server that drips a
// few bytes a second would otherwise hold the player at 0 % for ever).
// No wxWidgets here.
// Thread: run on the download's own thread; `cancel` may be set from any thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace corvanta::updates {

// A transfer slower than bytes_per_second over a whole period fails. Any real
// connection that can carry a package does far better than 1 KiB/s; a stalled one
// sends nothing at all.
struct LowSpeedLimit {
  long bytes_per_second = 1024;
  std::chrono::seconds period{30};
};

struct DownloadSettings {
  // Bodies larger than this are refused; a package is far smaller.
  std::uint64_t max_bytes = std::uint64_t{4} << 30;
  // Certificate authorities to trust instead of the system's (empty: the system's).
  std::filesystem::path ca_bundle;
  std::chrono::seconds connect_timeout{30};
  LowSpeedLimit low_speed;
  // Free space an announced body must leave in the destination's folder: the
  // updater and the system still need room there.
  std::uint64_t free_space_reserve = std::uint64_t{16} << 20;
  long max_redirects = 5;
};

// The settings the client downloads with: the defaults, with the low-speed limit of
// CORVANTA_DOWNLOAD_LOW_SPEED ("BYTES_PER_SECOND,SECONDS") when that test hook is set
// to a valid value.
DownloadSettings client_download_settings();

struct DownloadResult {
  enum class Outcome { complete, cancelled, failed };
  // Failures the player is told in words of our own; the rest carry the HTTP
  // client's or the system's text.
  enum class Failure { other, too_slow, no_space };
  Outcome outcome = Outcome::failed;
  Failure failure = Failure::other;
  std::string error;  // the failure's text, for `failed`
  std::uint64_t bytes = 0;
  // For `no_space`: what the body needs with the reserve, and what is free.
  std::uint64_t needed_bytes = 0;
  std::uint64_t free_bytes = 0;
};

// Bytes of one read from the connection.
inline constexpr long DOWNLOAD_CHUNK_BYTES = 65536;

// Called after each chunk has been written: bytes so far, announced total (0 when the
// response has no content-length).
using ChunkObserver = std::function<void(std::uint64_t downloaded, std::uint64_t total)>;

// Downloads `url` to `destination`. Stops before the next chunk (or during a stall)
// once `cancel` is set. Never throws.
DownloadResult download_to_file(const std::string& url, const std::filesystem::path& destination,
                                const DownloadSettings& settings, const std::atomic<bool>& cancel,
                                const ChunkObserver& on_chunk);

// Where the body is written while it arrives.
std::filesystem::path partial_path(const std::filesystem::path& destination);

}  // namespace corvanta::updates
