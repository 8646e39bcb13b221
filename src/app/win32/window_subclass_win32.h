// A system control subclassed by a member function of the program's own: installed when the
// owner is made, removed when the owner goes or at the control's WM_NCDESTROY, whichever comes
// first.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include "app/win32/error_box_win32.h"

// `Handler` gets every message of the control and passes on what it does not take with
// DefSubclassProc; at WM_NCDESTROY the subclass is already gone.
template <typename Owner, LRESULT (Owner::*Handler)(HWND, UINT, WPARAM, LPARAM)>
class WindowSubclass {
 public:
  WindowSubclass(HWND control, Owner& owner) : control_(control), owner_(owner) {
    if (SetWindowSubclass(control_, Procedure, kId, reinterpret_cast<DWORD_PTR>(this)) == FALSE) {
      control_ = nullptr;
    }
  }
  ~WindowSubclass() {
    if (control_ != nullptr) {
      RemoveWindowSubclass(control_, Procedure, kId);
    }
  }
  WindowSubclass(const WindowSubclass&) = delete;
  WindowSubclass& operator=(const WindowSubclass&) = delete;

 private:
  // One subclass per procedure and control: each Handler has a procedure of its own.
  static constexpr UINT_PTR kId = 1;

  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                    DWORD_PTR data) {
    auto* self = reinterpret_cast<WindowSubclass*>(data);
    if (message == WM_NCDESTROY) {
      RemoveWindowSubclass(hwnd, Procedure, kId);
      self->control_ = nullptr;
    }
    return CatchAtBoundary(hwnd, 0,
                           [&] { return (self->owner_.*Handler)(hwnd, message, wParam, lParam); });
  }

  HWND control_;
  Owner& owner_;
};
