// The file lies in the user's own profile folder, which Windows already keeps from
// other users; other programs may read it while the client writes (a player copying
// the log into a report), and "N" keeps its handle out of the processes we start.
#include "client/core/append_file.hpp"

#include <share.h>

#include <system_error>

namespace corvanta {

std::FILE* open_private_append(const std::filesystem::path& path, bool truncate, std::uintmax_t& size) {
  std::FILE* file = ::_wfsopen(path.c_str(), truncate ? L"wbN" : L"abN", _SH_DENYNO);
  if (file == nullptr) return nullptr;
  std::error_code error;
  const std::uintmax_t bytes = std::filesystem::file_size(path, error);
  size = error ? 0 : bytes;
  return file;
}

}  // namespace corvanta
