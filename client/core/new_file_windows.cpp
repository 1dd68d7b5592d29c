#include "client/core/new_file.hpp"

#include "client/core/utf8_path.hpp"
#include "client/core/windows_handle.hpp"
#include "client/core/windows_text.hpp"

namespace corvanta {

struct NewFile::Handle {
  windows::UniqueHandle file;
};

NewFile::NewFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

NewFile::~NewFile() = default;

std::unique_ptr<NewFile> NewFile::replace(const std::filesystem::path& path, std::string& error) {
  // CREATE_NEW fails on any name that exists, a link included; the folder is the
  // user's own, which Windows keeps from other users.
  ::DeleteFileW(path.c_str());
  auto handle = std::make_unique<Handle>();
  handle->file.reset(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle->file.valid()) {
    error = path_to_utf8(path) + ": " + windows::last_error_text();
    return nullptr;
  }
  return std::unique_ptr<NewFile>(new NewFile(std::move(handle)));
}

bool NewFile::write(const char* data, std::size_t size, std::string& error) {
  if (windows::write_all(handle_->file.get(), std::string_view(data, size))) return true;
  error = windows::last_error_text();
  return false;
}

bool NewFile::close(std::string& error) {
  if (handle_->file.close()) return true;
  error = windows::last_error_text();
  return false;
}

}  // namespace corvanta
