// A stand-in for JAWS's automation object, for the Wine stage only (JAWS does not run
// under Wine): an in-process COM server whose object answers IDispatch calls to
// SayString(text, flush) and StopSpeech() as JAWS's does, and records each call. A test
// registers it under JAWS's ProgID "FreedomSci.JawsApi" (with a class id of its own,
// below) and removes the registration afterwards.
//   CORVANTA_JAWS_STAND_IN_LOG   file to which every call is appended as one line of
//                                UTF-16LE text: "SayString\tTEXT\tFLUSH" (FLUSH 0 or 1) or
//                                "StopSpeech"
// Like JAWS's own object, it says a line was not spoken while JAWS is not running (no
// window of JAWS's class "JFWUI2" exists).
// Never installed, never shipped: it is built into build-windows/wine/jaws-stand-in/.
#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <string>

// COM objects end through their own Release, never by a delete through an interface
// pointer: COM's interfaces have no virtual destructor, by design.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace {

// {1853117b-b30e-4185-ab64-dc3ffe8284a1}: the stand-in's own class id.
constexpr CLSID STAND_IN_CLSID = {0x1853117b, 0xb30e, 0x4185, {0xab, 0x64, 0xdc, 0x3f, 0xfe, 0x82, 0x84, 0xa1}};
constexpr DISPID SAY_STRING = 1;
constexpr DISPID STOP_SPEECH = 2;

std::atomic<long> live_objects{0};

void record(const std::wstring& line) {
  wchar_t log[32768];
  const DWORD length = ::GetEnvironmentVariableW(L"CORVANTA_JAWS_STAND_IN_LOG", log, 32768);
  if (length == 0 || length >= 32768) return;
  HANDLE file = ::CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::wstring text = line + L"\n";
  DWORD written = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
  ::CloseHandle(file);
}

bool jaws_running() { return ::FindWindowW(L"JFWUI2", nullptr) != nullptr; }

class JawsApi final : public IDispatch {
 public:
  JawsApi() { ++live_objects; }
  JawsApi(const JawsApi&) = delete;
  JawsApi& operator=(const JawsApi&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDispatch)) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const long left = --references_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (count != 1) return DISP_E_UNKNOWNNAME;
    if (::lstrcmpiW(names[0], L"SayString") == 0) {
      ids[0] = SAY_STRING;
    } else if (::lstrcmpiW(names[0], L"StopSpeech") == 0) {
      ids[0] = STOP_SPEECH;
    } else {
      ids[0] = DISPID_UNKNOWN;
      return DISP_E_UNKNOWNNAME;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    if ((flags & DISPATCH_METHOD) == 0 || parameters == nullptr) return DISP_E_MEMBERNOTFOUND;
    if (id == STOP_SPEECH) {
      record(L"StopSpeech");
      return S_OK;
    }
    if (id != SAY_STRING) return DISP_E_MEMBERNOTFOUND;
    // The arguments come last first: flush, then the text.
    if (parameters->cArgs != 2) return DISP_E_BADPARAMCOUNT;
    const VARIANT& flush = parameters->rgvarg[0];
    const VARIANT& text = parameters->rgvarg[1];
    if (text.vt != VT_BSTR || flush.vt != VT_BOOL) return DISP_E_TYPEMISMATCH;
    record(std::wstring(L"SayString\t") + std::wstring(text.bstrVal, ::SysStringLen(text.bstrVal)) + L"\t" +
           (flush.boolVal != VARIANT_FALSE ? L"1" : L"0"));
    if (result != nullptr) {
      ::VariantInit(result);
      result->vt = VT_BOOL;
      result->boolVal = jaws_running() ? VARIANT_TRUE : VARIANT_FALSE;
    }
    return S_OK;
  }

 private:
  ~JawsApi() { --live_objects; }

  std::atomic<long> references_{1};
};

class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is one static object for the library's life.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID id, void** object) override {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* api = new JawsApi;
    const HRESULT answer = api->QueryInterface(id, object);
    api->Release();
    return answer;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory factory;

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID id, void** object) {
  if (!IsEqualCLSID(clsid, STAND_IN_CLSID)) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(id, object);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return live_objects == 0 ? S_OK : S_FALSE; }
