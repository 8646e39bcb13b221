// The progress bar's view: the real bar behind ProgressBar1.
#pragma once

#include <windows.h>

#include "core/controls.h"

// Painted before SetPosition returns, because a tool run holds the thread.
class ProgressBarView final : public ProgressBar {
 public:
  void Attach(HWND bar);
  void SetPosition(int position) override;

 private:
  HWND bar_ = nullptr;
};
