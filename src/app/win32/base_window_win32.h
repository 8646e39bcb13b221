// A window of a class of the program's own: one procedure finds the object behind the window
// and hands it each message.
#pragma once

#include <windows.h>

#include "app/win32/error_box_win32.h"

// `Derived` registers its class with WindowProc, passes `this` as the creation parameter of
// CreateWindowExW and handles its messages in MessageHandler(message, wParam, lParam).
// WM_NCCREATE, the first message that carries the creation parameter, stores `this` with the
// window; before it (WM_GETMINMAXINFO comes first) and after WM_NCDESTROY the system's default
// handling answers.
template <typename Derived>
class BaseWindow {
 public:
  BaseWindow(const BaseWindow&) = delete;
  BaseWindow& operator=(const BaseWindow&) = delete;

  // The window while it lives: set at WM_NCCREATE, cleared after WM_NCDESTROY.
  HWND Handle() const { return hwnd_; }

 protected:
  BaseWindow() = default;
  ~BaseWindow() = default;

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* created =
          static_cast<Derived*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
      static_cast<BaseWindow*>(created)->hwnd_ = hwnd;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* self = reinterpret_cast<Derived*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) {
      return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    const LRESULT result =
        CatchAtBoundary(hwnd, 0, [&] { return self->MessageHandler(message, wParam, lParam); });
    if (message == WM_NCDESTROY) {
      // The window's last message: nothing reaches the object after it.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      static_cast<BaseWindow*>(self)->hwnd_ = nullptr;
    }
    return result;
  }

 private:
  HWND hwnd_ = nullptr;
};
