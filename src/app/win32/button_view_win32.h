// The Flash button's view: enabling it never runs its handler; a click does.
#pragma once

#include <windows.h>

#include <functional>

#include "core/controls.h"

class ButtonView final : public Button {
 public:
  void Attach(HWND button) { button_ = button; }
  HWND Handle() const { return button_; }
  void OnClick(std::function<void()> handler) { onClick_ = std::move(handler); }
  // The button's notifications, forwarded by the window: BN_CLICKED comes from the mouse or
  // the keyboard, never from enabling.
  void OnNotify(WORD code);
  void SetEnabled(bool enabled) override;

 private:
  HWND button_ = nullptr;
  std::function<void()> onClick_;
};
