#pragma once
// One streamed HTTPS download into a file, with libcurl.
//
// Only https is spoken, for the first request and for every redirect; the peer's
// certificate and host name are always verified. The body goes to "<destination>.part",
// created afresh for this user only, and is renamed to the destination only when the
// whole body has arrived, so a cancelled or failed download never leaves a file under
// the destination's name. The transfer ends in an error when the server answers with a
// status outside 200..299, when the body would pass the size bound, or when no byte
// arrives for the read time-out.
// No wxWidgets here.
// Thread: run on the download's own thread; `cancel` may be set from any thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace corvanta::updates {

struct DownloadSettings {
  // Bodies larger than this are refused; a package is far smaller.
  std::uint64_t max_bytes = std::uint64_t{4} << 30;
  // Certificate authorities to trust instead of the system's (empty: the system's).
  std::filesystem::path ca_bundle;
  std::chrono::seconds connect_timeout{30};
  // A transfer during which no byte arrives for this long fails.
  std::chrono::seconds read_timeout{60};
  long max_redirects = 5;
};

struct DownloadResult {
  enum class Outcome { complete, cancelled, failed };
  Outcome outcome = Outcome::failed;
  std::string error;  // the failure's text, for `failed`
  std::uint64_t bytes = 0;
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
