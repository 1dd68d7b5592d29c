#include "tests/voice/voice_test_support.hpp"

#include <openssl/hmac.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace corvanta::voice::testing {

std::string base64url(const std::string& bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const auto n = (static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16) |
                   (static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                   static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 2]));
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    unsigned n = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) n |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    if (rest == 2) out += alphabet[(n >> 6) & 63];
  }
  return out;
}

std::string mint_access_token(const std::string& api_key, const std::string& secret, const std::string& identity,
                              const std::string& room, std::chrono::seconds lifetime) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  nlohmann::json claims = {
      {"iss", api_key},
      {"sub", identity},
      {"name", identity},
      {"nbf", now - 10},
      {"exp", now + lifetime.count()},
      {"video", {{"roomJoin", true}, {"room", room}, {"canPublish", true}, {"canSubscribe", true}}},
  };
  const std::string signing_input = base64url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64url(claims.dump());
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_length = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size(), mac, &mac_length);
  return signing_input + "." + base64url(std::string(reinterpret_cast<const char*>(mac), mac_length));
}

std::string livekit_url() {
  const char* url = std::getenv("CORVANTA_LIVEKIT_URL");
  return url != nullptr ? url : "";
}

std::string dev_token(const std::string& identity, const std::string& room) {
  return mint_access_token("devkey", "secret", identity, room);
}

VoiceLoop::VoiceLoop() : guard_(context_.get_executor()), thread_([this] { context_.run(); }) {}

VoiceLoop::~VoiceLoop() {
  guard_.reset();
  context_.stop();
  thread_.join();
}

void VoiceLoop::run(std::function<void()> work) {
  await<bool>([work = std::move(work)](std::function<void(bool)> done) {
    work();
    done(true);
  });
}

std::vector<std::int16_t> tone(double frequency, int sample_rate, std::size_t count, double amplitude,
                               std::size_t first_sample) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(first_sample + i) / sample_rate;
    samples[i] =
        static_cast<std::int16_t>(std::lround(amplitude * 32767.0 * std::sin(2 * std::numbers::pi * frequency * t)));
  }
  return samples;
}

double rms(const std::vector<std::int16_t>& samples) {
  if (samples.empty()) return 0.0;
  double sum = 0.0;
  for (auto s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

namespace {

// Rising zero crossings of one stretch, interpolated between samples.
double crossing_frequency(const std::int16_t* samples, std::size_t count, int sample_rate, double threshold) {
  bool armed = false;
  std::optional<double> first;
  double last = 0.0;
  int crossings = 0;
  for (std::size_t i = 1; i < count; ++i) {
    if (samples[i] < -threshold) armed = true;
    if (armed && samples[i - 1] < 0 && samples[i] >= 0) {
      const double a = samples[i - 1];
      const double b = samples[i];
      const double at = static_cast<double>(i - 1) + (-a) / (b - a);
      if (!first) first = at;
      last = at;
      ++crossings;
      armed = false;
    }
  }
  if (crossings < 2) return 0.0;
  return (crossings - 1) * static_cast<double>(sample_rate) / (last - *first);
}

}  // namespace

double dominant_frequency(const std::vector<std::int16_t>& samples, int sample_rate) {
  // The median over 20 ms windows: a glitch of the network path (a concealed packet)
  // spoils one window, not the estimate.
  const double threshold = std::max(50.0, rms(samples) * 0.1);
  const std::size_t window = static_cast<std::size_t>(sample_rate) / 50;
  std::vector<double> estimates;
  for (std::size_t start = 0; start + window <= samples.size(); start += window) {
    if (double f = crossing_frequency(samples.data() + start, window, sample_rate, threshold); f > 0) {
      estimates.push_back(f);
    }
  }
  if (estimates.empty()) return crossing_frequency(samples.data(), samples.size(), sample_rate, threshold);
  std::nth_element(estimates.begin(), estimates.begin() + static_cast<long>(estimates.size() / 2), estimates.end());
  return estimates[estimates.size() / 2];
}

}  // namespace corvanta::voice::testing
