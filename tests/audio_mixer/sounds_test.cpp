// The client's own generated sounds: every one is there, decodes through the mixer, is
// short and peak-normalised, the loops meet themselves, and the four typing sounds differ.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/audio/mixer/mixer.hpp"

namespace corvanta::audio {
namespace {

const std::filesystem::path SOUNDS = std::filesystem::path(CORVANTA_BINARY_DIR) / "sounds";

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(data));
}

class ClientSounds : public ::testing::Test {
 protected:
  void SetUp() override {
    OutputConfig config;
    config.device = OutputConfig::Device::manual;
    ASSERT_TRUE(Mixer::instance().initialise(config).ok());
  }
  void TearDown() override { Mixer::instance().shutdown(); }

  // The left channel of one pass of the sound, played centred at full volume.
  std::vector<float> play(const std::string& asset, bool twice = false) {
    MixerStatus status;
    auto stream = Mixer::instance().create_stream(read_file(SOUNDS / asset), &status);
    EXPECT_TRUE(stream) << asset << ": " << status.text;
    if (!stream) return {};
    std::size_t frames = static_cast<std::size_t>(stream->length_frames()) * (twice ? 2 : 1);
    stream->set_loop(twice);
    stream->play();
    std::vector<float> out(frames * 2);
    for (std::size_t at = 0; at < frames; at += 480)
      Mixer::instance().render(out.data() + at * 2, std::min<std::size_t>(480, frames - at));
    stream->stop();
    std::vector<float> left(frames);
    for (std::size_t i = 0; i < frames; ++i) left[i] = out[i * 2];
    return left;
  }
};

TEST_F(ClientSounds, EveryAssetPlaysShortAndNormalised) {
  const char* assets[] = {"open.ogg",
                          "menuclick.ogg",
                          "menuenter.ogg",
                          "accounterror.ogg",
                          "checkbox_list_on.wav",
                          "checkbox_list_off.wav",
                          "connectloop.ogg",
                          "download_loop.ogg",
                          "update_alert.ogg",
                          "update_complete.ogg",
                          "notify.ogg",
                          "chat.ogg",
                          "chatlocal.ogg",
                          "pingstart.ogg",
                          "pingstop.ogg",
                          "typing1.ogg",
                          "typing2.ogg",
                          "typing3.ogg",
                          "typing4.ogg",
                          "voice_mic_on.ogg",
                          "voice_mic_off.ogg",
                          "voice_mic_error.ogg"};
  for (const char* asset : assets) {
    SCOPED_TRACE(asset);
    ASSERT_TRUE(std::filesystem::exists(SOUNDS / asset));
    auto samples = play(asset);
    ASSERT_FALSE(samples.empty());
    EXPECT_LE(samples.size(), 5u * 48000);
    float peak = 0;
    for (float v : samples) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.8f);  // normalised to -1 dBFS (0.89), give or take the encoder
    EXPECT_LE(peak, 1.0f);
  }
}

TEST_F(ClientSounds, LoopsJoinWithoutAClick) {
  for (const char* asset : {"connectloop.ogg", "download_loop.ogg"}) {
    SCOPED_TRACE(asset);
    auto two_passes = play(asset, true);
    ASSERT_GT(two_passes.size(), 2u);
    std::size_t join = two_passes.size() / 2;
    float biggest = 0;
    for (std::size_t i = 1; i < two_passes.size(); ++i) {
      if (i != join) biggest = std::max(biggest, std::fabs(two_passes[i] - two_passes[i - 1]));
    }
    // The step across the join is no bigger than the steps inside the sound.
    EXPECT_LE(std::fabs(two_passes[join] - two_passes[join - 1]), biggest);
  }
}

TEST_F(ClientSounds, TypingSoundsDiffer) {
  std::vector<std::vector<float>> keys;
  for (int n = 1; n <= 4; ++n) keys.push_back(play("typing" + std::to_string(n) + ".ogg"));
  for (std::size_t a = 0; a < keys.size(); ++a) {
    for (std::size_t b = a + 1; b < keys.size(); ++b) {
      SCOPED_TRACE(::testing::Message() << "typing" << a + 1 << " and typing" << b + 1);
      std::size_t common = std::min(keys[a].size(), keys[b].size());
      double difference = 0;
      double energy = 0;
      for (std::size_t i = 0; i < common; ++i) {
        difference += std::pow(keys[a][i] - keys[b][i], 2);
        energy += std::pow(keys[a][i], 2) + std::pow(keys[b][i], 2);
      }
      EXPECT_GT(difference / energy, 0.3);  // far from the same waveform
    }
  }
}

}  // namespace
}  // namespace corvanta::audio
