#include "client/audio/engine/sound_cacher.hpp"

#include "audio_fixture.hpp"

#include <gtest/gtest.h>

namespace corvanta::audio {
namespace {

using testing::SoundsFolder;

class SoundCacherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Mixer::instance().shutdown();
    OutputConfig config;
    config.device = OutputConfig::Device::manual;
    ASSERT_TRUE(Mixer::instance().initialise(config).ok());
    cacher_ = std::make_unique<SoundCacher>(config);
  }
  void TearDown() override {
    cacher_.reset();
    Mixer::instance().shutdown();
  }
  std::string wav(const std::string& name, std::size_t frames = 480) { return folder_.wav(name, frames).string(); }

  SoundsFolder folder_;
  std::unique_ptr<SoundCacher> cacher_;
};

TEST_F(SoundCacherTest, TwoStreamsOfOneFileReadItOnceAndRefreshItsAge) {
  const auto a = wav("a.wav");
  const auto b = wav("b.wav");
  auto first = cacher_->create(a, 0, 1, 1, false, true);
  auto other = cacher_->create(b, 0, 1, 1, false, true);
  auto second = cacher_->create(a, 0, 1, 1, false, true);
  ASSERT_TRUE(first && other && second);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(cacher_->file_reads(), 2u);
  EXPECT_EQ(cacher_->cached_paths(), (std::vector<std::string>{b, a}));
  EXPECT_EQ(cacher_->tracked_streams(), 3u);
}

TEST_F(SoundCacherTest, The129thFileEvictsOnlyTheLeastRecentlyUsedIdleFile) {
  std::vector<std::string> paths;
  for (int i = 0; i < 129; ++i) paths.push_back(wav("s" + std::to_string(i) + ".wav", 16));
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(cacher_->create(paths[static_cast<std::size_t>(i)]));
  EXPECT_EQ(cacher_->cached_files(), 128u);
  EXPECT_EQ(cacher_->tracked_streams(), 0u) << "an unpinned stream that is not playing leaves tracking at once";
  ASSERT_TRUE(cacher_->create(paths[128]));
  EXPECT_EQ(cacher_->cached_files(), 128u);
  EXPECT_FALSE(cacher_->holds(paths[0]));
  EXPECT_TRUE(cacher_->holds(paths[1]));
  EXPECT_TRUE(cacher_->holds(paths[128]));
}

TEST_F(SoundCacherTest, FilesInUseStayAboveTheLimitUntilTheirStreamsAreUnpinned) {
  std::vector<std::shared_ptr<Stream>> pinned;
  for (int i = 0; i < 130; ++i)
    pinned.push_back(cacher_->create(wav("p" + std::to_string(i) + ".wav", 16), 0, 1, 1, false, true));
  EXPECT_EQ(cacher_->cached_files(), 130u);
  cacher_->unpin(pinned[0]);
  EXPECT_EQ(cacher_->cached_files(), 129u) << "the first trim after the unpin meets one idle file";
  cacher_->unpin(pinned[1]);
  EXPECT_EQ(cacher_->cached_files(), 128u);
}

TEST_F(SoundCacherTest, AFileAboveTheByteLimitStaysWhileItsPinnedStreamLives) {
  // A short sound followed by a large chunk that decoders skip: over 96 MiB on disk.
  const auto big = folder_.sounds() / "big.wav";
  auto bytes = testing::wav_bytes(480, 0.5);
  const std::uint32_t padding = static_cast<std::uint32_t>(MAX_CACHED_SOUND_BYTES);
  const std::uint32_t riff = static_cast<std::uint32_t>(bytes.size() - 8 + 8 + padding);
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(riff >> (8 * i));
  bytes.insert(bytes.end(), {'j', 'u', 'n', 'k'});
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(padding >> (8 * i)));
  {
    std::ofstream out(big, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.seekp(static_cast<std::streamoff>(padding) - 1, std::ios::cur);
    out.put('\0');
  }
  auto stream = cacher_->create(big.string(), 0, 1, 1, false, true);
  ASSERT_TRUE(stream) << "the decoder skips the padding chunk";
  EXPECT_GT(cacher_->cached_bytes(), MAX_CACHED_SOUND_BYTES);
  ASSERT_TRUE(cacher_->create(wav("small.wav")));
  EXPECT_TRUE(cacher_->holds(big.string())) << "in use: kept above the limit";
  cacher_->unpin(stream);
  EXPECT_FALSE(cacher_->holds(big.string())) << "the first trim after the unpin evicts it";
  EXPECT_LE(cacher_->cached_bytes(), MAX_CACHED_SOUND_BYTES);
}

TEST_F(SoundCacherTest, AttributesAreSetOnlyWhereTheyDifferFromTheDefaults) {
  const auto a = wav("a.wav");
  auto plain = cacher_->create(a);
  ASSERT_TRUE(plain);
  EXPECT_FLOAT_EQ(plain->volume(), 1.0f);
  EXPECT_FLOAT_EQ(plain->pan(), 0.0f);
  EXPECT_FLOAT_EQ(plain->rate(), plain->default_rate());
  auto shaped = cacher_->create(a, -0.5f, 0.25f, 2.0f, true);
  ASSERT_TRUE(shaped);
  EXPECT_FLOAT_EQ(shaped->pan(), -0.5f);
  EXPECT_FLOAT_EQ(shaped->volume(), 0.25f);
  EXPECT_FLOAT_EQ(shaped->rate(), 2.0f * shaped->default_rate());
  EXPECT_TRUE(shaped->looping());
}

TEST_F(SoundCacherTest, APausedStreamLeavesTrackingUnlessPinned) {
  const auto a = wav("a.wav", 48000);
  EXPECT_TRUE(cacher_->play(a));
  EXPECT_EQ(cacher_->tracked_streams(), 0u) << "made unpinned, it left tracking before it started";
  auto loose = cacher_->play(a, 0, 1, 1, false, true);
  auto kept = cacher_->play(a, 0, 1, 1, false, true);
  ASSERT_TRUE(loose && kept);
  cacher_->unpin(loose);
  EXPECT_EQ(cacher_->tracked_streams(), 2u) << "a playing stream stays tracked after its unpin";
  loose->pause();
  kept->pause();
  cacher_->clean();
  EXPECT_EQ(cacher_->tracked_streams(), 1u);
}

TEST_F(SoundCacherTest, UnreadableOrUndecodableFilesFailWithoutTrackingAStream) {
  std::string error;
  EXPECT_FALSE(cacher_->create((folder_.sounds() / "missing.wav").string(), 0, 1, 1, false, true, &error));
  EXPECT_FALSE(error.empty());
  std::filesystem::create_directories(folder_.sounds() / "folder.wav");
  error.clear();
  EXPECT_FALSE(cacher_->create((folder_.sounds() / "folder.wav").string(), 0, 1, 1, false, true, &error));
  EXPECT_FALSE(error.empty()) << "a folder is not a file that can be read";
  EXPECT_EQ(cacher_->cached_files(), 0u);
  const auto junk = folder_.sounds() / "junk.wav";
  std::ofstream(junk) << "not a sound";
  EXPECT_FALSE(cacher_->create(junk.string(), 0, 1, 1, false, true));
  EXPECT_EQ(cacher_->cached_files(), 1u) << "the bytes stay cached when only decoding failed";
  EXPECT_EQ(cacher_->tracked_streams(), 0u);
}

TEST_F(SoundCacherTest, ASecondCacheReusesTheOpenOutputAndSaysSo) {
  OutputConfig config;
  config.device = OutputConfig::Device::manual;
  ::testing::internal::CaptureStderr();
  SoundCacher second(config);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("corvanta - INFO - SoundCacher: the audio output is open already; playing on it."),
            std::string::npos)
      << err;
  EXPECT_TRUE(second.create(wav("a.wav")));
}

}  // namespace
}  // namespace corvanta::audio
