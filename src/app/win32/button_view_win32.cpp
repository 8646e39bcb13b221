// The Flash button's view.
#include "app/win32/button_view_win32.h"

void ButtonView::OnNotify(WORD code) {
  if (code == BN_CLICKED && onClick_) {
    onClick_();
  }
}

void ButtonView::SetEnabled(bool enabled) {
  EnableWindow(button_, enabled ? TRUE : FALSE);
}
