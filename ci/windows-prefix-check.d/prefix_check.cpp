// Uses each library of the Windows dependency prefix once, the way the client does, so that
// a library that is missing, built without a feature the client needs, or linked against
// a DLL shows up here. Text with "é", "Đ" and "€" checks that UTF-8 survives each layer.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/timer.h>
#include <wx/access.h>
#include <oleacc.h>
#include <unicode/normalizer2.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <curl/curl.h>
#include <portaudio.h>
#include <sndfile.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>
#include <speex/speex_resampler.h>
#include <zip.h>
#include <google/protobuf/timestamp.pb.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

std::filesystem::path utf8_path(const char* text) {
  return std::filesystem::path(reinterpret_cast<const char8_t*>(text));
}

TEST(Icu, PluralRulesNormalisationNumbersProperties) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::PluralRules> en(icu::PluralRules::forLocale("en", status));
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  std::string keyword;
  en->select(1).toUTF8String(keyword);
  EXPECT_EQ(keyword, "one");
  keyword.clear();
  en->select(2).toUTF8String(keyword);
  EXPECT_EQ(keyword, "other");
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  std::string composed;
  // "e" and a combining acute accent compose to one "é".
  nfc->normalize(icu::UnicodeString(u"e\u0301"), status).toUTF8String(composed);
  EXPECT_EQ(composed, "\u00e9");
  std::string number;
  icu::number::NumberFormatter::withLocale("vi").formatDouble(1234.5, status).toString(status).toUTF8String(number);
  EXPECT_EQ(number, "1.234,5");
  EXPECT_TRUE(u_isalpha(0x0110));  // Đ
}

TEST(OpenSsl, Sha256) {
  unsigned char digest[32];
  unsigned int length = 0;
  ASSERT_EQ(EVP_Digest("abc", 3, digest, &length, EVP_sha256(), nullptr), 1);
  char hex[65];
  for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  EXPECT_STREQ(hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  EXPECT_NE(context, nullptr);
  SSL_CTX_free(context);
}

TEST(Curl, VersionWithOpenSsl) {
  std::string version = curl_version();
  std::printf("%s\n", version.c_str());
  EXPECT_NE(version.find("OpenSSL/3.0"), std::string::npos) << version;
  curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  EXPECT_TRUE(info->features & CURL_VERSION_SSL);
}

TEST(PortAudio, DevicesAndHostApis) {
  ASSERT_EQ(Pa_Initialize(), paNoError);
  std::printf("devices: %d\n", Pa_GetDeviceCount());
  EXPECT_GE(Pa_GetDeviceCount(), 0);
  bool wasapi = false, mme = false;
  for (PaHostApiIndex i = 0; i < Pa_GetHostApiCount(); ++i) {
    const PaHostApiInfo* api = Pa_GetHostApiInfo(i);
    std::printf("host api: %s\n", api->name);
    wasapi = wasapi || api->type == paWASAPI;
    mme = mme || api->type == paMME;
  }
  EXPECT_TRUE(wasapi);
  EXPECT_TRUE(mme);
  Pa_Terminate();
}

struct Bytes {
  std::vector<unsigned char> data;
  std::size_t at = 0;
};

TEST(Vorbis, EncodeThenDecode) {
  vorbis_info info;
  vorbis_info_init(&info);
  ASSERT_EQ(vorbis_encode_init_vbr(&info, 1, 48000, 0.4f), 0);
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);
  Bytes file;
  auto put = [&](ogg_page& page) {
    file.data.insert(file.data.end(), page.header, page.header + page.header_len);
    file.data.insert(file.data.end(), page.body, page.body + page.body_len);
  };
  ogg_packet header, comments, code;
  vorbis_analysis_headerout(&dsp, &comment, &header, &comments, &code);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &comments);
  ogg_stream_packetin(&stream, &code);
  ogg_page page;
  while (ogg_stream_flush(&stream, &page)) put(page);
  const int frames = 48000;
  float** buffer = vorbis_analysis_buffer(&dsp, frames);
  for (int i = 0; i < frames; ++i) buffer[0][i] = 0.5f * std::sin(i * 0.05f);
  vorbis_analysis_wrote(&dsp, frames);
  vorbis_analysis_wrote(&dsp, 0);
  ogg_packet packet;
  while (vorbis_analysis_blockout(&dsp, &block) == 1) {
    vorbis_analysis(&block, nullptr);
    vorbis_bitrate_addblock(&block);
    while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
      ogg_stream_packetin(&stream, &packet);
      while (ogg_stream_pageout(&stream, &page)) put(page);
    }
  }
  while (ogg_stream_flush(&stream, &page)) put(page);
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);

  ov_callbacks callbacks{};
  callbacks.read_func = [](void* out, std::size_t size, std::size_t count, void* source) -> std::size_t {
    auto* bytes = static_cast<Bytes*>(source);
    std::size_t n = std::min(size * count, bytes->data.size() - bytes->at);
    std::memcpy(out, bytes->data.data() + bytes->at, n);
    bytes->at += n;
    return n / size;
  };
  OggVorbis_File decoded;
  ASSERT_EQ(ov_open_callbacks(&file, &decoded, nullptr, 0, callbacks), 0);
  EXPECT_EQ(ov_info(&decoded, -1)->rate, 48000);
  long total = 0;
  float** pcm;
  int section;
  for (long got; (got = ov_read_float(&decoded, &pcm, 4096, &section)) > 0;) total += got;
  EXPECT_EQ(total, frames);
  ov_clear(&decoded);
}

// sf_open takes an ANSI path on Windows (a UTF-8 "é" comes out as two other letters);
// a file name beyond ASCII goes through sf_wchar_open and the path's wide form.
TEST(Sndfile, WavRoundTripThroughAUnicodePath) {
  const std::filesystem::path path = utf8_path("café Đà.wav");
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_wchar_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<float> samples(4800, 0.25f);
  sf_writef_float(file, samples.data(), 4800);
  sf_close(file);
  EXPECT_TRUE(std::filesystem::exists(path));
  SF_INFO read{};
  file = sf_wchar_open(path.c_str(), SFM_READ, &read);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(read.frames, 4800);
  sf_close(file);
  std::filesystem::remove(path);
}

TEST(SpeexDsp, Resamples) {
  int error = 0;
  SpeexResamplerState* resampler = speex_resampler_init(1, 44100, 48000, 5, &error);
  ASSERT_EQ(error, 0);
  std::vector<float> in(4410, 0.1f), out(6000);
  spx_uint32_t in_length = in.size(), out_length = out.size();
  speex_resampler_process_float(resampler, 0, in.data(), &in_length, out.data(), &out_length);
  EXPECT_NEAR(out_length, 4800, 60);
  speex_resampler_destroy(resampler);
}

TEST(Libzip, WriteAndReadThroughAUnicodePath) {
  const char* path = "café Đà.zip";
  int error = 0;
  zip_t* archive = zip_open(path, ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << error;
  static const char text[] = "Đà Lạt";
  ASSERT_GE(zip_file_add(archive, "inner.txt", zip_source_buffer(archive, text, sizeof text - 1, 0), 0), 0);
  ASSERT_EQ(zip_close(archive), 0);
  archive = zip_open(path, ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr) << error;
  zip_stat_t stat;
  ASSERT_EQ(zip_stat(archive, "inner.txt", 0, &stat), 0);
  EXPECT_EQ(stat.size, sizeof text - 1);
  zip_discard(archive);
  EXPECT_TRUE(std::filesystem::exists(utf8_path(path)));
  std::filesystem::remove(utf8_path(path));
}

TEST(Protobuf, TimestampRoundTrip) {
  google::protobuf::Timestamp stamp;
  stamp.set_seconds(1700000000);
  std::string wire = stamp.SerializeAsString();
  google::protobuf::Timestamp back;
  ASSERT_TRUE(back.ParseFromString(wire));
  EXPECT_EQ(back.seconds(), 1700000000);
}

TEST(BoostAsio, LoopbackRoundTripWithBeastRequest) {
  namespace asio = boost::asio;
  namespace http = boost::beast::http;
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  asio::ip::tcp::socket client(io), server(io);
  client.connect(acceptor.local_endpoint());
  acceptor.accept(server);
  http::request<http::string_body> request{http::verb::get, "/", 11};
  http::write(client, request);
  boost::beast::flat_buffer buffer;
  http::request<http::string_body> got;
  http::read(server, buffer, got);
  EXPECT_EQ(got.method(), http::verb::get);
}

TEST(NlohmannJson, ParsesUtf8) {
  auto value = nlohmann::json::parse(R"({"name": "café Đà Lạt €"})");
  EXPECT_EQ(value["name"].get<std::string>(), "café Đà Lạt €");
}

TEST(StdThread, PosixThreadModel) {
  int value = 0;
  std::jthread worker([&] { value = 42; });
  worker.join();
  EXPECT_EQ(value, 42);
}

// wxWidgets is built with accessibility: a control's wxAccessible answers MSAA, which is
// how a screen reader asks a control for its name.
class NamedForScreenReaders : public wxAccessible {
 public:
  using wxAccessible::wxAccessible;
  wxAccStatus GetName(int, wxString* name) override {
    *name = wxString::FromUTF8("Đóng kiểm tra");
    return wxACC_OK;
  }
};

std::string msaa_name(wxWindow* window) {
  IAccessible* accessible = nullptr;
  if (AccessibleObjectFromWindow(static_cast<HWND>(window->GetHWND()), static_cast<DWORD>(OBJID_CLIENT),
                                 IID_IAccessible, reinterpret_cast<void**>(&accessible)) != S_OK)
    return "(no IAccessible)";
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  std::string text = "(no name)";
  if (accessible->get_accName(self, &name) == S_OK && name != nullptr) {
    text = wxString(name).utf8_string();
    SysFreeString(name);
  }
  accessible->Release();
  return text;
}

class CheckApp : public wxApp {
 public:
  std::string shown;
  std::string button_name;
  bool OnInit() override {
    auto* frame = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8("Prefix check"));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    list_ = new wxListBox(frame, wxID_ANY);
    list_->Append(wxString::FromUTF8("café Đà Lạt €"));
    sizer->Add(list_, 1, wxEXPAND);
    auto* button = new wxButton(frame, wxID_OK, wxString::FromUTF8("Đóng"));
    button->SetAccessible(new NamedForScreenReaders(button));
    sizer->Add(button);
    frame->SetSizer(sizer);
    frame->Show();
    timer_.Bind(wxEVT_TIMER, [this, frame, button](wxTimerEvent&) {
      shown = list_->GetString(0).utf8_string();
      button_name = msaa_name(button);
      frame->Close();
    });
    timer_.StartOnce(500);
    return true;
  }

 private:
  wxListBox* list_ = nullptr;
  wxTimer timer_;
};

TEST(Wx, FrameWithListBoxAndAButtonNamedThroughMsaa) {
  auto* app = new CheckApp;
  wxApp::SetInstance(app);
  int argc = 1;
  char name[] = "prefix_check";
  char* argv[] = {name, nullptr};
  ASSERT_TRUE(wxEntryStart(argc, argv));
  ASSERT_TRUE(app->CallOnInit());
  app->OnRun();
  EXPECT_EQ(app->shown, "café Đà Lạt €");
  EXPECT_EQ(app->button_name, "Đóng kiểm tra");
  app->OnExit();
  wxEntryCleanup();
}
