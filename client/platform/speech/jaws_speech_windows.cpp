// JAWS through its automation object, registered as "FreedomSci.JawsApi" where JAWS is
// installed; its method SayString(text, flush) speaks through the running JAWS. The
// object can be made while JAWS is not running, so JAWS counts as there only while its
// main window (class "JFWUI2") exists.
#include "client/platform/speech/com_reference.hpp"
#include "client/platform/speech/windows_speech_back_ends.hpp"

#include "client/core/windows_text.hpp"

#include <windows.h>
#include <oleauto.h>

#include <optional>

namespace corvanta::windows {
namespace {

std::optional<DISPID> method_id(IDispatch& api, const wchar_t* name) {
  std::wstring copy(name);
  LPOLESTR names[] = {copy.data()};
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(api.GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return std::nullopt;
  return id;
}

class JawsSpeech final : public SpeechBackEnd {
 public:
  JawsSpeech(ComReference<IDispatch> api, DISPID say_string, std::optional<DISPID> stop_speech)
      : api_(std::move(api)), say_string_(say_string), stop_speech_(stop_speech) {}

  bool present() override { return ::FindWindowW(L"JFWUI2", nullptr) != nullptr; }

  bool speak(std::string_view text, bool interrupt, std::string& why) override {
    if (text.empty()) return !interrupt || stop(why);
    return say(widen(text), interrupt, why);
  }

  bool stop(std::string& why) override {
    if (!stop_speech_) return say(L"", true, why);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    const HRESULT result =
        api_->Invoke(*stop_speech_, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
    if (SUCCEEDED(result)) return true;
    why = "StopSpeech: " + error_text(static_cast<unsigned long>(result));
    return false;
  }

 private:
  bool say(const std::wstring& text, bool flush, std::string& why) {
    // Invoke takes the arguments last first.
    VARIANT arguments[2];
    ::VariantInit(&arguments[0]);
    ::VariantInit(&arguments[1]);
    arguments[0].vt = VT_BOOL;
    arguments[0].boolVal = flush ? VARIANT_TRUE : VARIANT_FALSE;
    arguments[1].vt = VT_BSTR;
    arguments[1].bstrVal = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (arguments[1].bstrVal == nullptr) {
      why = "SayString: out of memory";
      return false;
    }
    DISPPARAMS parameters{arguments, nullptr, 2, 0};
    VARIANT answer;
    ::VariantInit(&answer);
    const HRESULT result = api_->Invoke(say_string_, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters,
                                        &answer, nullptr, nullptr);
    ::VariantClear(&arguments[1]);
    if (FAILED(result)) {
      why = "SayString: " + error_text(static_cast<unsigned long>(result));
      return false;
    }
    const bool said = answer.vt != VT_BOOL || answer.boolVal != VARIANT_FALSE;
    ::VariantClear(&answer);
    if (!said) why = "SayString answered that it did not speak";
    return said;
  }

  ComReference<IDispatch> api_;
  DISPID say_string_;
  std::optional<DISPID> stop_speech_;
};

}  // namespace

std::unique_ptr<SpeechBackEnd> make_jaws_speech(std::string& why) {
  CLSID jaws_api{};
  if (FAILED(::CLSIDFromProgID(L"FreedomSci.JawsApi", &jaws_api))) {
    why = "JAWS is not installed (no FreedomSci.JawsApi)";
    return nullptr;
  }
  ComReference<IDispatch> api;
  const HRESULT made =
      ::CoCreateInstance(jaws_api, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch, api.put_void());
  if (FAILED(made)) {
    why = "cannot make JAWS's automation object: " + error_text(static_cast<unsigned long>(made));
    return nullptr;
  }
  const auto say_string = method_id(*api.get(), L"SayString");
  if (!say_string) {
    why = "JAWS's automation object has no SayString";
    return nullptr;
  }
  const auto stop_speech = method_id(*api.get(), L"StopSpeech");
  return std::make_unique<JawsSpeech>(std::move(api), *say_string, stop_speech);
}

}  // namespace corvanta::windows
