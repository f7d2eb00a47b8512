#pragma once
// Private to platform/win32: what the files that speak COM share, the interface pointer (WRL's ComPtr)
// and an owned BSTR.

#include <windows.h>

#include <oleauto.h>
#include <wrl/client.h>

#include <string>
#include <string_view>

namespace trelvani::platform::win32 {

using Microsoft::WRL::ComPtr;

// A BSTR freed when it goes; empty (null) when the system had no memory for it.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::wstring_view text)
        : b_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    ~Bstr() { SysFreeString(b_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR Get() const { return b_; }
    // For a call that hands one out.
    BSTR* Put() {
        SysFreeString(b_);
        b_ = nullptr;
        return &b_;
    }
    explicit operator bool() const { return b_ != nullptr; }
    std::wstring Text() const { return b_ ? std::wstring(b_, SysStringLen(b_)) : std::wstring(); }

private:
    BSTR b_ = nullptr;
};

} // namespace trelvani::platform::win32
