#include "client/identity/identity.hpp"

#include "client/identity/url.hpp"

#include <algorithm>
#include <initializer_list>

namespace corvanta::identity {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

// The first `count` characters of UTF-8 text; a stray byte counts as one character.
std::string first_characters(const std::string& text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size() && seen < count; ++seen) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else if (lead >= 0xE0) length = 3;
    else if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    std::size_t j = 1;
    while (j < length && i + j < text.size() && (static_cast<unsigned char>(text[i + j]) & 0xC0) == 0x80) ++j;
    i += j;
  }
  return text.substr(0, i);
}

std::string join_parts(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

std::string linux_distribution_name(const platform::OsFacts& facts) {
  std::string name;
  if (const auto entries = facts.os_release()) {
    const auto pretty = entries->find("PRETTY_NAME");
    if (pretty != entries->end()) name = compact(pretty->second);
    if (name.empty()) {
      const auto plain = entries->find("NAME");
      if (plain != entries->end()) name = compact(plain->second);
    }
  }
  if (name.empty()) name = compact(facts.platform_description());
  return name.empty() ? std::string("Linux") : name;
}

}  // namespace

std::string compact(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (char c : text) {
    if (is_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out += c;
  }
  return out;
}

std::string windows_release(const platform::OsFacts& facts) {
  const std::string release = compact(facts.release());
  const auto version = facts.windows_version();
  if (!version) return release;
  if (version->major == 10) return version->build >= 22000 ? "11" : "10";
  if (version->major == 6 && version->minor == 3) return "8.1";
  if (!release.empty()) return release;
  return std::to_string(version->major) + "." + std::to_string(version->minor);
}

std::string get_client_platform_label(const platform::OsFacts& facts) {
  const std::string name = compact(facts.system_name());
  const std::string machine = compact(facts.machine());
  std::string label;
  if (name == "Windows") {
    label = join_parts({"Windows", windows_release(facts), machine});
  } else if (name == "Darwin") {
    label = join_parts({"macOS", compact(facts.mac_product_version()), machine});
  } else if (name == "Linux") {
    label = join_parts({linux_distribution_name(facts), machine});
  } else {
    label = join_parts({name.empty() ? std::string("Unknown OS") : name, compact(facts.release()), machine});
  }
  return first_characters(compact(label), PLATFORM_LABEL_MAX);
}

std::string get_client_platform_label() { return get_client_platform_label(platform::system_os_facts()); }

std::string get_client_release_platform(const platform::OsFacts& facts) {
  const std::string name = lower_ascii(compact(facts.system_name()));
  if (name == "windows") return "windows";
  if (name == "darwin") return "macos";
  if (name == "linux") return "linux";
  return "unknown";
}

std::string get_client_release_platform() { return get_client_release_platform(platform::system_os_facts()); }

Json client_auth_metadata(const platform::OsFacts& facts) {
  Json metadata = Json::object();
  metadata["client"] = std::string(CLIENT_KIND);
  metadata["release_platform"] = get_client_release_platform(facts);
  metadata["platform"] = get_client_platform_label(facts);
  return metadata;
}

Json client_auth_metadata() { return client_auth_metadata(platform::system_os_facts()); }

std::string get_release_download_url(const Json& record, const platform::OsFacts& facts) {
  if (!record.is_object()) return {};
  const std::string target = lower_ascii(compact(values::text(values::member(record, "target"))));
  const std::string platform = get_client_release_platform(facts);
  if (target.empty() ? platform != "windows" : target != platform) return {};
  const std::string url = compact(values::text(values::member(record, "url")));
  if (url.empty()) return {};
  const auto parsed = parse_url(url);
  if (!parsed || parsed->scheme != "https" || parsed->userinfo) return {};
  return url;
}

std::string get_release_download_url(const Json& record) {
  return get_release_download_url(record, platform::system_os_facts());
}

}  // namespace corvanta::identity
