#pragma once
// What the client says about itself: its release version, the metadata that opens
// every authentication-related packet, and the check whether a download offered by
// the server fits this machine.
// Every function has an overload taking the operating-system facts, so the rules
// can be exercised with any machine's facts; the plain overloads use this machine's.
// No wxWidgets here.
// Thread: stateless; callable from any thread.

#include "client/core/values.hpp"
#include "client/platform/os/os_facts.hpp"

#include <string>
#include <string_view>

namespace corvanta::identity {

// The client's release version.
inline constexpr std::string_view VERSION = "1.0.4.14";
// The word that tells the server which kind of client this is.
inline constexpr std::string_view CLIENT_KIND = "corvanta";
// The longest platform label the server is sent.
inline constexpr std::size_t PLATFORM_LABEL_MAX = 60;

// Every run of white space becomes one space; white space at both ends goes.
std::string compact(std::string_view text);

// "11", "10", "8.1", or the system's release text, for a Windows machine.
std::string windows_release(const platform::OsFacts& facts);

// "Windows 11 AMD64", "Ubuntu 22.04.3 LTS x86_64", "macOS 14.2.1 arm64": at most
// PLATFORM_LABEL_MAX characters, never empty.
std::string get_client_platform_label(const platform::OsFacts& facts);
std::string get_client_platform_label();

// "windows", "macos", "linux" or "unknown".
std::string get_client_release_platform(const platform::OsFacts& facts);
std::string get_client_release_platform();

// {"client": ..., "release_platform": ..., "platform": ...}, in that order; callers
// put these members before the packet's own.
Json client_auth_metadata(const platform::OsFacts& facts);
Json client_auth_metadata();

// The record's `url` when the record is an object whose `target` fits this machine
// (no target means a Windows build) and whose URL is an https address with a host
// and without user name or password; else the empty text.
std::string get_release_download_url(const Json& record, const platform::OsFacts& facts);
std::string get_release_download_url(const Json& record);

}  // namespace corvanta::identity
