// The progress bar's view: a new position is drawn at once, even while a run holds the thread.
#include "app/win32/progress_bar_view_win32.h"

#include <commctrl.h>

void ProgressBarView::Attach(HWND bar) {
  bar_ = bar;
  SendMessageW(bar_, PBM_SETRANGE32, 0, 100);
  SendMessageW(bar_, PBM_SETPOS, 0, 0);
}

void ProgressBarView::SetPosition(int position) {
  // Visual styles animate a rising bar with timers that cannot run while a tool run holds
  // the thread; a falling bar is drawn at once. So step past the position and back.
  if (position >= 0 && position < 100) {
    SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(position + 1), 0);
  }
  SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
  InvalidateRect(bar_, nullptr, TRUE);
  UpdateWindow(bar_);
}
