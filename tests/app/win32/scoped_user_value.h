// A value of HKEY_CURRENT_USER set for a test's scope, as Wine's settings for a program or its
// shell's browsers.
#pragma once

#include <windows.h>

#include <cwchar>
#include <string>

// A value of HKEY_CURRENT_USER set for the scope, the old one (or none) put back at its end.
class ScopedUserValue {
 public:
  ScopedUserValue(const std::wstring& key, const wchar_t* name, const std::wstring& value)
      : key_(key), name_(name) {
    DWORD size = sizeof(saved_);
    had_ = RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), name_, RRF_RT_REG_SZ, nullptr, saved_,
                        &size) == ERROR_SUCCESS;
    set_ =
        RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_, REG_SZ, value.c_str(),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  ~ScopedUserValue() {
    if (had_) {
      RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_, REG_SZ, saved_,
                      static_cast<DWORD>((wcslen(saved_) + 1) * sizeof(wchar_t)));
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_);
    }
  }
  ScopedUserValue(const ScopedUserValue&) = delete;
  ScopedUserValue& operator=(const ScopedUserValue&) = delete;

  bool IsSet() const { return set_; }

 private:
  std::wstring key_;
  const wchar_t* name_;
  wchar_t saved_[512] = {};
  bool had_ = false;
  bool set_ = false;
};
