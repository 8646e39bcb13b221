// The log's view: TForm1's MemoLog on the real multi-line text box, lines appended at the very
// end of the text whatever the user did to it.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "core/controls.h"

class MemoLogView final : public LogLines {
 public:
  MemoLogView() = default;
  MemoLogView(const MemoLogView&) = delete;
  MemoLogView& operator=(const MemoLogView&) = delete;

  void Attach(HWND edit);
  HWND Handle() const { return edit_; }

  // Outside a batch the line goes into the text box at once; inside one, with the batch's
  // other lines in one replacement when it ends: a text box makes each replacement slower the
  // longer its text. A NUL character cannot be shown and is left out.
  void Add(std::wstring_view line) override;
  void BeginBatch() override;
  // A failure to write goes to the error box.
  void EndBatch() noexcept override;

  // The edit's EN_CHANGE, forwarded by the window.
  void OnEditChange();

 private:
  // Appends the lines not yet in the text box, each on a row of its own.
  void Flush();

  HWND edit_ = nullptr;
  std::wstring pending_;  // lines kept by the open batch, each ended by a line break
  int openBatches_ = 0;
  int programChange_ = 0;
  // Whether the text is empty or ends with a line break; unknown after the user edits it.
  bool atRowStart_ = true;
  bool atRowStartKnown_ = true;
};
