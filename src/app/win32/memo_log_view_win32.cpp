// The log's view on the multi-line text box: lines at the very end, a run's lines in one batch.
#include "app/win32/memo_log_view_win32.h"

#include <algorithm>
#include <iterator>

#include "app/win32/error_box_win32.h"
#include "app/win32/window_helpers_win32.h"

void MemoLogView::Attach(HWND edit) {
  edit_ = edit;
  SendMessageW(edit_, EM_SETLIMITTEXT, 0, 0);  // 0: as long as memory allows
}

void MemoLogView::Add(std::wstring_view line) {
  // The text box takes the lines as one NUL-ended string: a NUL would end it there, and every
  // later line with it.
  std::remove_copy(line.begin(), line.end(), std::back_inserter(pending_), L'\0');
  pending_ += L"\r\n";
  if (openBatches_ == 0) {
    Flush();
  }
}

void MemoLogView::BeginBatch() {
  ++openBatches_;
}

void MemoLogView::EndBatch() noexcept {
  if (--openBatches_ > 0) {
    return;
  }
  try {
    Flush();
  } catch (...) {
    ShowCaughtError(edit_);
  }
}

void MemoLogView::Flush() {
  if (pending_.empty()) {
    return;
  }
  std::wstring appended = std::move(pending_);
  pending_.clear();
  ScopedCount quiet(programChange_);
  // EM_SETSEL(-1, -1) would insert at the caret, wherever the user left it: the end is the
  // text's length.
  const int length = GetWindowTextLengthW(edit_);
  if (!atRowStartKnown_) {
    const std::wstring text = HwndText(edit_);
    atRowStart_ = text.empty() || text.ends_with(L"\r\n");
    atRowStartKnown_ = true;
  }
  if (!atRowStart_) {
    appended.insert(0, L"\r\n");  // after the user's own text, the lines start a row
  }
  SendMessageW(edit_, EM_SETSEL, static_cast<WPARAM>(length), length);
  SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(appended.c_str()));
  SendMessageW(edit_, EM_SCROLLCARET, 0, 0);
  atRowStart_ = true;
}

void MemoLogView::OnEditChange() {
  if (programChange_ == 0) {
    atRowStartKnown_ = false;
  }
}
