#include "client/updates/https_download.hpp"

#include "client/core/new_file.hpp"
#include "client/core/utf8_path.hpp"
#include "client/identity/identity.hpp"
#include "client/updates/curl_library.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace corvanta::updates {

namespace {

struct CurlDeleter {
  const CurlLibrary* curl;
  void operator()(CURL* handle) const { curl->easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// State shared with libcurl's callbacks for one transfer.
struct Transfer {
  const CurlLibrary* library = nullptr;
  CURL* curl = nullptr;
  NewFile* file = nullptr;
  std::filesystem::path folder;  // where the body is written
  const DownloadSettings* settings = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  const ChunkObserver* on_chunk = nullptr;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  bool started = false;
  bool cancelled = false;
  std::string error;  // set by a callback that stopped the transfer
  DownloadResult::Failure failure = DownloadResult::Failure::other;
  std::uint64_t needed_bytes = 0;
  std::uint64_t free_bytes = 0;
};

// Nothing is written when the announced body cannot fit.
bool fits_on_disk(Transfer& transfer) {
  std::error_code error;
  const auto space = std::filesystem::space(transfer.folder, error);
  if (error) return true;  // unknown: a full disk is still told when a write fails
  const std::uint64_t reserve = transfer.settings->free_space_reserve;
  transfer.needed_bytes = transfer.total > UINT64_MAX - reserve ? UINT64_MAX : transfer.total + reserve;
  transfer.free_bytes = space.available;
  if (space.available >= transfer.needed_bytes) return true;
  transfer.failure = DownloadResult::Failure::no_space;
  transfer.error = "not enough free space in " + path_to_utf8(transfer.folder);
  return false;
}

// The status and length are known once the first body byte arrives.
bool start_body(Transfer& transfer) {
  long status = 0;
  transfer.library->easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    transfer.error = "HTTP status " + std::to_string(status);
    return false;
  }
  curl_off_t length = -1;
  transfer.library->easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  transfer.total = length > 0 ? static_cast<std::uint64_t>(length) : 0;
  if (transfer.total > transfer.settings->max_bytes) {
    transfer.error = "the download is larger than " + std::to_string(transfer.settings->max_bytes) + " bytes";
    return false;
  }
  if (!fits_on_disk(transfer)) return false;
  transfer.started = true;
  return true;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  try {
    if (transfer.cancel->load()) {
      transfer.cancelled = true;
      return 0;
    }
    if (!transfer.started && !start_body(transfer)) return 0;
    if (bytes > transfer.settings->max_bytes - transfer.downloaded) {
      transfer.error = "the download is larger than " + std::to_string(transfer.settings->max_bytes) + " bytes";
      return 0;
    }
    if (!transfer.file->write(data, bytes, transfer.error)) return 0;
    transfer.downloaded += bytes;
    if (*transfer.on_chunk) (*transfer.on_chunk)(transfer.downloaded, transfer.total);
  } catch (const std::exception& failure) {
    transfer.error = failure.what();
    return 0;
  } catch (...) {
    transfer.error = "unknown failure";
    return 0;
  }
  return bytes;
}

// Lets a cancel end a transfer that is waiting for data, not only between chunks.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.cancel->load()) {
    transfer.cancelled = true;
    return 1;
  }
  return 0;
}

void configure(CURL* curl, const std::string& url, const DownloadSettings& settings, Transfer& transfer,
               char* error_buffer) {
  static const std::string user_agent = "Corvanta/" + std::string(identity::VERSION);
  const auto set = transfer.library->easy_setopt;
  set(curl, CURLOPT_URL, url.c_str());
  set(curl, CURLOPT_PROTOCOLS_STR, "https");
  set(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(curl, CURLOPT_FOLLOWLOCATION, 1L);
  set(curl, CURLOPT_MAXREDIRS, settings.max_redirects);
  set(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  set(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // curl takes file names as UTF-8 text (it copies them): a path's own c_str() is
  // UTF-16 on Windows.
  if (!settings.ca_bundle.empty()) set(curl, CURLOPT_CAINFO, path_to_utf8(settings.ca_bundle).c_str());
  // Where the system keeps its authorities in a store rather than in files (Windows),
  // they are trusted as well; elsewhere the option changes nothing.
  set(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
  set(curl, CURLOPT_NOSIGNAL, 1L);
  set(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.connect_timeout.count()));
  set(curl, CURLOPT_LOW_SPEED_LIMIT, settings.low_speed.bytes_per_second);
  set(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.low_speed.period.count()));
  set(curl, CURLOPT_BUFFERSIZE, DOWNLOAD_CHUNK_BYTES);
  set(curl, CURLOPT_USERAGENT, user_agent.c_str());
  set(curl, CURLOPT_ERRORBUFFER, error_buffer);
  set(curl, CURLOPT_WRITEFUNCTION, &on_body);
  set(curl, CURLOPT_WRITEDATA, &transfer);
  set(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
  set(curl, CURLOPT_XFERINFODATA, &transfer);
  set(curl, CURLOPT_NOPROGRESS, 0L);
}

DownloadResult failed(std::string error, std::uint64_t bytes = 0) {
  DownloadResult result;
  result.error = std::move(error);
  result.bytes = bytes;
  return result;
}

DownloadResult failed_in_callback(const Transfer& transfer) {
  DownloadResult result = failed(transfer.error, transfer.downloaded);
  result.failure = transfer.failure;
  result.needed_bytes = transfer.needed_bytes;
  result.free_bytes = transfer.free_bytes;
  return result;
}

// curl's "operation timed out" covers the connection too; once the connection stands
// (TLS included) it is the low-speed limit.
bool too_slow(const CurlLibrary& library, CURL* curl, CURLcode code) {
  if (code != CURLE_OPERATION_TIMEDOUT) return false;
  curl_off_t connected = 0;
  library.easy_getinfo(curl, CURLINFO_APPCONNECT_TIME_T, &connected);
  return connected > 0;
}

DownloadResult transfer_to(const std::string& url, const std::filesystem::path& part, const DownloadSettings& settings,
                           const std::atomic<bool>& cancel, const ChunkObserver& on_chunk) {
  std::string unavailable;
  const CurlLibrary* library = curl_library(unavailable);
  if (library == nullptr) return failed(unavailable);
  CurlHandle curl(library->easy_init(), CurlDeleter{library});
  if (!curl) return failed("the HTTP client could not be set up");

  // A stale partial file of ours is replaced; the body goes into a new file of our
  // own, never through a link someone left here.
  std::string error;
  const std::unique_ptr<NewFile> file = NewFile::replace(part, error);
  if (!file) return failed(error);

  Transfer transfer;
  transfer.library = library;
  transfer.curl = curl.get();
  transfer.file = file.get();
  transfer.folder = part.parent_path();
  transfer.settings = &settings;
  transfer.cancel = &cancel;
  transfer.on_chunk = &on_chunk;
  char error_buffer[CURL_ERROR_SIZE] = {};
  configure(curl.get(), url, settings, transfer, error_buffer);

  const CURLcode code = library->easy_perform(curl.get());
  if (transfer.cancelled) {
    DownloadResult result;
    result.outcome = DownloadResult::Outcome::cancelled;
    result.bytes = transfer.downloaded;
    return result;
  }
  if (!transfer.error.empty()) return failed_in_callback(transfer);
  if (code != CURLE_OK) {
    DownloadResult result = failed(error_buffer[0] ? error_buffer : library->easy_strerror(code), transfer.downloaded);
    if (too_slow(*library, curl.get(), code)) result.failure = DownloadResult::Failure::too_slow;
    return result;
  }
  // An empty body never reached the write callback: check its status here.
  if (!transfer.started && !start_body(transfer)) return failed_in_callback(transfer);
  if (!file->close(error)) return failed(path_to_utf8(part) + ": " + error, transfer.downloaded);
  DownloadResult result;
  result.outcome = DownloadResult::Outcome::complete;
  result.bytes = transfer.downloaded;
  return result;
}

}  // namespace

DownloadSettings client_download_settings() {
  DownloadSettings settings;
  const char* hook = std::getenv("CORVANTA_DOWNLOAD_LOW_SPEED");
  if (hook == nullptr) return settings;
  long rate = 0;
  long seconds = 0;
  char rest = 0;
  if (std::sscanf(hook, "%ld,%ld%c", &rate, &seconds, &rest) == 2 && rate > 0 && seconds > 0) {
    settings.low_speed = {rate, std::chrono::seconds(seconds)};
  }
  return settings;
}

std::filesystem::path partial_path(const std::filesystem::path& destination) {
  auto part = destination;
  part += ".part";
  return part;
}

DownloadResult download_to_file(const std::string& url, const std::filesystem::path& destination,
                                const DownloadSettings& settings, const std::atomic<bool>& cancel,
                                const ChunkObserver& on_chunk) {
  const auto part = partial_path(destination);
  DownloadResult result;
  try {
    result = transfer_to(url, part, settings, cancel, on_chunk);
  } catch (const std::exception& failure) {
    result = failed(failure.what());
  } catch (...) {
    result = failed("unknown failure");
  }
  std::error_code ignored;
  if (result.outcome == DownloadResult::Outcome::complete) {
    std::filesystem::rename(part, destination, ignored);
    if (ignored) result = failed(path_to_utf8(destination) + ": " + ignored.message(), result.bytes);
  }
  if (result.outcome != DownloadResult::Outcome::complete) std::filesystem::remove(part, ignored);
  return result;
}

}  // namespace corvanta::updates
