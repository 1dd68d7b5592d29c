#include "client/identity/identity.hpp"
#include "client/identity/url.hpp"
#include "client/platform/os/os_facts.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace corvanta::identity {
namespace {

using platform::OsReleaseEntries;
using platform::WindowsVersion;

// Facts of a machine that is not this one.
struct GivenFacts final : platform::OsFacts {
  std::string name;
  std::string release_text;
  std::optional<WindowsVersion> windows;
  std::string mac_version;
  std::optional<OsReleaseEntries> os_release_entries;
  std::string arch;
  std::string description;

  std::string system_name() const override { return name; }
  std::string release() const override { return release_text; }
  std::optional<WindowsVersion> windows_version() const override { return windows; }
  std::string mac_product_version() const override { return mac_version; }
  std::optional<OsReleaseEntries> os_release() const override { return os_release_entries; }
  std::string machine() const override { return arch; }
  std::string platform_description() const override { return description; }
};

GivenFacts windows(int major, int minor, int build, std::string release, std::string arch = "AMD64") {
  GivenFacts facts;
  facts.name = "Windows";
  facts.release_text = std::move(release);
  facts.windows = WindowsVersion{major, minor, build};
  facts.arch = std::move(arch);
  return facts;
}

GivenFacts linux_with(std::optional<OsReleaseEntries> entries, std::string description = "Linux 6.1.0-18-amd64") {
  GivenFacts facts;
  facts.name = "Linux";
  facts.release_text = "6.1.0-18-amd64";
  facts.os_release_entries = std::move(entries);
  facts.arch = "x86_64";
  facts.description = std::move(description);
  return facts;
}

GivenFacts mac(std::string version, std::string arch = "arm64") {
  GivenFacts facts;
  facts.name = "Darwin";
  facts.release_text = "23.2.0";
  facts.mac_version = std::move(version);
  facts.arch = std::move(arch);
  return facts;
}

GivenFacts other(std::string name, std::string release, std::string arch) {
  GivenFacts facts;
  facts.name = std::move(name);
  facts.release_text = std::move(release);
  facts.arch = std::move(arch);
  return facts;
}

struct LabelCase {
  const char* what;
  GivenFacts facts;
  const char* label;
  const char* release_platform;
};

TEST(PlatformLabel, FollowsTheRulesOfEachSystem) {
  GivenFacts no_version = windows(0, 0, 0, " 2022 Server ");
  no_version.windows.reset();
  GivenFacts no_windows_release = windows(6, 1, 7601, "");
  GivenFacts spaced_windows = windows(10, 0, 19045, "10", "  AMD64\t");
  spaced_windows.name = "  Windows ";
  const LabelCase cases[] = {
      {"Windows 11 from the build number", windows(10, 0, 22000, "10"), "Windows 11 AMD64", "windows"},
      {"Windows 11, a later build", windows(10, 0, 22631, "10"), "Windows 11 AMD64", "windows"},
      {"Windows 10 below build 22000", windows(10, 0, 21999, "10"), "Windows 10 AMD64", "windows"},
      {"Windows 8.1", windows(6, 3, 9600, "8.1"), "Windows 8.1 AMD64", "windows"},
      {"Windows 7 keeps its release text", windows(6, 1, 7601, "7"), "Windows 7 AMD64", "windows"},
      {"Windows 7 without release text", no_windows_release, "Windows 6.1 AMD64", "windows"},
      {"Windows without version numbers", no_version, "Windows 2022 Server AMD64", "windows"},
      {"name and architecture compacted", spaced_windows, "Windows 10 AMD64", "windows"},
      {"macOS", mac("14.2.1"), "macOS 14.2.1 arm64", "macos"},
      {"macOS without a product version", mac("  "), "macOS arm64", "macos"},
      {"Linux PRETTY_NAME", linux_with(OsReleaseEntries{{"PRETTY_NAME", "Ubuntu 22.04.3 LTS"}, {"NAME", "Ubuntu"}}),
       "Ubuntu 22.04.3 LTS x86_64", "linux"},
      {"Linux NAME when PRETTY_NAME is empty",
       linux_with(OsReleaseEntries{{"PRETTY_NAME", " \t "}, {"NAME", "Fedora  Linux"}}), "Fedora Linux x86_64",
       "linux"},
      {"Linux NAME when PRETTY_NAME is missing", linux_with(OsReleaseEntries{{"NAME", "Arch Linux"}}),
       "Arch Linux x86_64", "linux"},
      {"Linux without os-release", linux_with(std::nullopt), "Linux 6.1.0-18-amd64 x86_64", "linux"},
      {"Linux whose os-release names nothing", linux_with(OsReleaseEntries{{"ID", "x"}}), "Linux 6.1.0-18-amd64 x86_64",
       "linux"},
      {"Linux with nothing at all", linux_with(std::nullopt, ""), "Linux x86_64", "linux"},
      {"another system", other("FreeBSD", "14.0-RELEASE", "amd64"), "FreeBSD 14.0-RELEASE amd64", "unknown"},
      {"a system without a name", other("", "", ""), "Unknown OS", "unknown"},
      {"release platform ignores case", other("LINUX", "5", "x"), "LINUX 5 x", "linux"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(get_client_platform_label(c.facts), c.label);
    EXPECT_EQ(get_client_release_platform(c.facts), c.release_platform);
  }
}

TEST(PlatformLabel, IsCutAtSixtyCharactersEvenInsideAWord) {
  // 59 characters of name, then a space: the cut keeps that space.
  const std::string name59(59, 'n');
  GivenFacts space_at_cut = linux_with(OsReleaseEntries{{"PRETTY_NAME", name59 + " More"}});
  EXPECT_EQ(get_client_platform_label(space_at_cut), name59 + " ");

  GivenFacts long_name = linux_with(OsReleaseEntries{{"PRETTY_NAME", std::string(80, 'a')}});
  EXPECT_EQ(get_client_platform_label(long_name), std::string(60, 'a'));

  // Characters, not bytes: 60 letters of two bytes each survive whole.
  std::string accented;
  for (int i = 0; i < 70; ++i) accented += "\xC3\xA9";  // é
  GivenFacts wide = linux_with(OsReleaseEntries{{"PRETTY_NAME", accented}});
  EXPECT_EQ(get_client_platform_label(wide), accented.substr(0, 120));
}

TEST(ClientMetadata, HasTheThreeMembersInOrder) {
  const Json metadata = client_auth_metadata(windows(10, 0, 22000, "10"));
  ASSERT_EQ(metadata.size(), 3u);
  auto it = metadata.begin();
  EXPECT_EQ(it.key(), "client");
  EXPECT_EQ(*it, std::string(CLIENT_KIND));
  ++it;
  EXPECT_EQ(it.key(), "release_platform");
  EXPECT_EQ(*it, "windows");
  ++it;
  EXPECT_EQ(it.key(), "platform");
  EXPECT_EQ(*it, "Windows 11 AMD64");
  EXPECT_EQ(VERSION, "1.0.4.14");
}

TEST(Compact, CollapsesAndTrimsWhiteSpace) {
  EXPECT_EQ(compact(""), "");
  EXPECT_EQ(compact(" \t\n "), "");
  EXPECT_EQ(compact("  a \t\r\n b  c "), "a b c");
  EXPECT_EQ(compact("abc"), "abc");
}

struct DownloadCase {
  const char* what;
  Json record;
  const char* on_windows;
  const char* on_mac;
  const char* on_linux;
};

TEST(ReleaseDownloadUrl, AcceptsOnlyHttpsLinksForThisPlatform) {
  const char* url = "https://downloads.example.org/corvanta-1.0.5.zip";
  const DownloadCase cases[] = {
      {"no target: a Windows build", {{"url", url}}, url, "", ""},
      {"empty target: a Windows build", {{"url", url}, {"target", "  "}}, url, "", ""},
      {"target in capitals", {{"url", url}, {"target", "MacOS"}}, "", url, ""},
      {"target linux", {{"url", url}, {"target", " linux "}}, "", "", url},
      {"target that is not a text", {{"url", url}, {"target", 5}}, "", "", ""},
      {"URL compacted",
       {{"url", "  https://downloads.example.org/a.zip \n"}},
       "https://downloads.example.org/a.zip",
       "",
       ""},
      {"scheme case ignored",
       {{"url", "HTTPS://downloads.example.org/a.zip"}},
       "HTTPS://downloads.example.org/a.zip",
       "",
       ""},
      {"plain web scheme", {{"url", "http://downloads.example.org/a.zip"}}, "", "", ""},
      {"no host", {{"url", "https:///a.zip"}}, "", "", ""},
      {"no slashes", {{"url", "https:downloads.example.org/a.zip"}}, "", "", ""},
      {"user name", {{"url", "https://user@downloads.example.org/a.zip"}}, "", "", ""},
      {"user name and password", {{"url", "https://user:secret@downloads.example.org/a.zip"}}, "", "", ""},
      {"empty user information", {{"url", "https://@downloads.example.org/a.zip"}}, "", "", ""},
      {"empty password", {{"url", "https://:@downloads.example.org/a.zip"}}, "", "", ""},
      {"backslash trick", {{"url", "https://evil.example\\@downloads.example.org/"}}, "", "", ""},
      {"IPv6 host", {{"url", "https://[2001:db8::1]:8443/a.zip"}}, "https://[2001:db8::1]:8443/a.zip", "", ""},
      {"missing URL", {{"target", "windows"}}, "", "", ""},
      {"URL not a text", {{"url", 7}}, "", "", ""},
      {"not a record", Json::array({url}), "", "", ""},
      {"null", Json(nullptr), "", "", ""},
  };
  const GivenFacts on_windows = windows(10, 0, 22631, "10");
  const GivenFacts on_mac = mac("14.2.1");
  const GivenFacts on_linux = linux_with(std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(get_release_download_url(c.record, on_windows), c.on_windows);
    EXPECT_EQ(get_release_download_url(c.record, on_mac), c.on_mac);
    EXPECT_EQ(get_release_download_url(c.record, on_linux), c.on_linux);
  }
}

struct UrlCase {
  const char* url;
  bool valid;
  const char* scheme;
  const char* host;
  bool has_userinfo;
  int port;  // -1 when none
  const char* target;
};

TEST(ParseUrl, SplitsAuthorityCarefully) {
  const UrlCase cases[] = {
      {"wss://play.example.org:443/socket?x=1", true, "wss", "play.example.org", false, 443, "/socket?x=1"},
      {"WS://localhost", true, "ws", "localhost", false, -1, ""},
      {"ws://[::1]:8000/", true, "ws", "::1", false, 8000, "/"},
      {"ws://[::1]/path", true, "ws", "::1", false, -1, "/path"},
      {"https://u:p@host.example/", true, "https", "host.example", true, -1, "/"},
      {"https://@host.example", true, "https", "host.example", true, -1, ""},
      {"https://host.example:", true, "https", "host.example", false, -1, ""},
      {"https://host.example#frag", true, "https", "host.example", false, -1, "#frag"},
      {"https://a@b@host.example/", true, "https", "host.example", true, -1, "/"},
      {"https://", false, "", "", false, -1, ""},
      {"https://:443/", false, "", "", false, -1, ""},
      {"https://host.example:65536/", false, "", "", false, -1, ""},
      {"https://host.example:44a/", false, "", "", false, -1, ""},
      {"https://host.example:1:2/", false, "", "", false, -1, ""},
      {"https://[::1/", false, "", "", false, -1, ""},
      {"https://[::1]x/", false, "", "", false, -1, ""},
      {"https://[evil.example]/", false, "", "", false, -1, ""},
      {"https://ho st.example/", false, "", "", false, -1, ""},
      {"https://host\x01.example/", false, "", "", false, -1, ""},
      {"https://host<.example/", false, "", "", false, -1, ""},
      {"//host.example/", false, "", "", false, -1, ""},
      {"1https://host.example/", false, "", "", false, -1, ""},
      {"", false, "", "", false, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto parsed = parse_url(c.url);
    ASSERT_EQ(parsed.has_value(), c.valid);
    if (!parsed) continue;
    EXPECT_EQ(parsed->scheme, c.scheme);
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->userinfo.has_value(), c.has_userinfo);
    EXPECT_EQ(parsed->port ? static_cast<int>(*parsed->port) : -1, c.port);
    EXPECT_EQ(parsed->target, c.target);
  }
}

}  // namespace
}  // namespace corvanta::identity
