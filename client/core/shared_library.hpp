#pragma once
// A library of the system loaded at run time (dlopen, LoadLibrary): for parts the
// program can do without, such as the voice core, whose absence must not keep the
// client from starting.
// Thread: open() from any thread; a loaded library's symbols may be looked up from any thread.

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace corvanta {

class SharedLibrary {
 public:
  // Loads the library at `path` (its own dependencies are looked for beside it first);
  // nothing, with the system's reason in `error`, when it cannot be loaded.
  static std::unique_ptr<SharedLibrary> open(const std::filesystem::path& path, std::string& error);

  // Unloads the library unless keep_loaded() was called.
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // The function `name` as a pointer of type Fn; null when the library has none.
  template <typename Fn>
  Fn function(const char* name) const {
    void* symbol = address_of(name);
    Fn fn = nullptr;
    static_assert(sizeof fn == sizeof symbol);
    std::memcpy(&fn, &symbol, sizeof fn);  // both systems guarantee data and function pointers convert
    return fn;
  }

  // The library stays mapped for the rest of the process: threads it started may
  // still run its code.
  void keep_loaded() { keep_ = true; }

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* address_of(const char* name) const;

  void* handle_;
  bool keep_ = false;
};

}  // namespace corvanta
