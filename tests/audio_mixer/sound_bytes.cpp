#include "sound_bytes.hpp"

#include "tests/support/wav.hpp"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <numbers>
#include <string>

namespace corvanta::audio::testing {
namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

Bytes wav_bytes(const Samples& samples, WavEncoding encoding) {
  const bool is_float = encoding == WavEncoding::float32;
  const std::uint16_t bytes_per_sample = is_float ? 4 : 2;
  const auto channels = static_cast<std::uint16_t>(samples.channels);
  const auto data_size = static_cast<std::uint32_t>(samples.values.size() * bytes_per_sample);
  namespace support = ::corvanta::testing::support;
  std::vector<std::uint8_t> out = support::wav_header(
      is_float ? support::WavFormat::ieee_float : support::WavFormat::pcm, channels,
      static_cast<std::uint32_t>(samples.rate), static_cast<std::uint16_t>(bytes_per_sample * 8), data_size);
  for (float v : samples.values) {
    if (is_float) {
      std::uint32_t bits = 0;
      std::memcpy(&bits, &v, 4);
      put_u32(out, bits);
    } else {
      float clamped = std::fmax(-1.0f, std::fmin(1.0f, v));
      put_u16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(clamped * 32767.0f))));
    }
  }
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(out));
}

Bytes ogg_bytes(const Samples& samples, float quality) {
  const auto channels = static_cast<std::size_t>(samples.channels);
  return ogg_bytes(
      samples.frames(), samples.channels, samples.rate,
      [&samples, channels](std::size_t frame, int channel) {
        return samples.values[frame * channels + static_cast<std::size_t>(channel)];
      },
      quality);
}

Bytes ogg_bytes(std::size_t frames, int channels, int rate, const std::function<float(std::size_t, int)>& sample,
                float quality) {
  std::vector<std::uint8_t> out;
  vorbis_info info;
  vorbis_info_init(&info);
  vorbis_encode_init_vbr(&info, channels, rate, quality);
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 12345);
  ogg_packet header, header_comment, header_code;
  vorbis_analysis_headerout(&dsp, &comment, &header, &header_comment, &header_code);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &header_comment);
  ogg_stream_packetin(&stream, &header_code);
  ogg_page page;
  auto write_page = [&out](const ogg_page& p) {
    out.insert(out.end(), p.header, p.header + p.header_len);
    out.insert(out.end(), p.body, p.body + p.body_len);
  };
  while (ogg_stream_flush(&stream, &page) != 0) write_page(page);
  std::size_t done = 0;
  bool eos = false;
  while (!eos) {
    std::size_t n = std::min<std::size_t>(1024, frames - done);
    if (n == 0) {
      vorbis_analysis_wrote(&dsp, 0);
    } else {
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
      for (std::size_t i = 0; i < n; ++i) {
        for (int c = 0; c < channels; ++c) buffer[c][i] = sample(done + i, c);
      }
      vorbis_analysis_wrote(&dsp, static_cast<int>(n));
      done += n;
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) {
          write_page(page);
          if (ogg_page_eos(&page) != 0) eos = true;
        }
      }
    }
  }
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(out));
}

Samples sine(double hertz, double seconds, int rate, int channels, float amplitude) {
  Samples s;
  s.channels = channels;
  s.rate = rate;
  auto frames = static_cast<std::size_t>(seconds * rate);
  s.values.resize(frames * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < frames; ++i) {
    float v = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hertz * static_cast<double>(i) / rate));
    for (int c = 0; c < channels; ++c)
      s.values[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = v;
  }
  return s;
}

Samples ramp(std::size_t frames, float step, int channels, int rate, float offset) {
  Samples s;
  s.channels = channels;
  s.rate = rate;
  for (std::size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) s.values.push_back(offset + static_cast<float>(i + 1) * step);
  }
  return s;
}

Samples constant(std::size_t frames, float value, int channels, int rate) {
  Samples s;
  s.channels = channels;
  s.rate = rate;
  s.values.assign(frames * static_cast<std::size_t>(channels), value);
  return s;
}

}  // namespace corvanta::audio::testing
