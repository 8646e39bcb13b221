// The drop-down list's view on the real combo box: its rules set by the program, not the control.
#include "app/win32/drop_down_view_win32.h"

#include <commctrl.h>

#include <algorithm>

#include "app/win32/window_helpers_win32.h"

namespace {

std::pair<int, int> EditSelection(HWND edit) {
  DWORD start = 0;
  DWORD end = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return {static_cast<int>(start), static_cast<int>(end)};
}

bool IsSurrogate(wchar_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

}  // namespace

void DropDownView::Attach(HWND combo) {
  combo_ = combo;
  COMBOBOXINFO info{};
  info.cbSize = sizeof(info);
  GetComboBoxInfo(combo_, &info);
  edit_ = info.hwndItem;
  list_ = info.hwndList;
  editSubclass_.emplace(edit_, *this);
  comboSubclass_.emplace(combo_, *this);
}

LRESULT DropDownView::EditMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CHAR: {
      const auto character = static_cast<wchar_t>(wParam);
      if (character == VK_BACK) {
        UserBackspace();
        return 0;
      }
      if (character >= L' ' && character != 0x7F && !IsSurrogate(character)) {
        UserTypes(character);
        return 0;
      }
      break;  // editing keys (cut, paste, undo) change the text natively: CBN_EDITCHANGE
    }
    case WM_KEYDOWN:
      if ((wParam == VK_UP || wParam == VK_DOWN) && !Dropped()) {
        UserSteps(wParam == VK_DOWN ? 1 : -1);
        return 0;
      }
      break;
    case WM_NCDESTROY:
      edit_ = nullptr;
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

LRESULT DropDownView::ComboMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // A choice in the opened list (mouse, arrow keys, wheel). The native combo closes the
      // list, notifies and rewrites the field in an order that differs between systems; let
      // it finish quietly, then apply the rule: field first, then the handler.
      if (reinterpret_cast<HWND>(lParam) == list_ && HIWORD(wParam) == LBN_SELCHANGE &&
          programChange_ == 0) {
        LRESULT result = 0;
        {
          ScopedCount quiet(programChange_);
          result = DefSubclassProc(hwnd, message, wParam, lParam);
        }
        UserChoseFromList();
        return result;
      }
      break;
    case WM_NCDESTROY:
      combo_ = nullptr;
      list_ = nullptr;
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

void DropDownView::OnNotify(WORD code) {
  if (programChange_ > 0) {
    return;  // caused by the program's own change
  }
  switch (code) {
    case CBN_DROPDOWN:
      // Sent before the list shows: the handler builds the items the user is about to see.
      if (onDropDown_) {
        onDropDown_();
      }
      break;
    case CBN_EDITCHANGE:
      UserEditedText();
      break;
    case CBN_SELCHANGE:
      UserChoseFromList();  // a choice that did not come through the list's notification
      break;
    case CBN_CLOSEUP:
      // Opening the list may have pointed the native selection at a prefix match.
      if (SendMessageW(combo_, CB_GETCURSEL, 0, 0) != index_) {
        SyncNativeSelection();
      }
      break;
    default:
      break;
  }
}

void DropDownView::SetItemIndex(int index) {
  if (index < -1 || index >= Count()) {
    index = -1;
  }
  if (index == index_) {
    return;
  }
  index_ = index;
  ShowField(index >= 0 ? ItemText(index) : std::wstring(), 0, -1);
  SyncNativeSelection();
}

std::wstring DropDownView::Text() const {
  return HwndText(edit_);
}

void DropDownView::SetEnabled(bool enabled) {
  ScopedCount quiet(programChange_);
  EnableWindow(combo_, enabled ? TRUE : FALSE);
}

void DropDownView::Add(std::wstring_view item) {
  ScopedCount quiet(programChange_);
  const std::wstring terminated(item);
  SendMessageW(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(terminated.c_str()));
}

void DropDownView::Clear() {
  if (Count() == 0) {
    index_ = -1;
    return;  // nothing to clear, and the field's round trip below costs the start
  }
  ScopedCount quiet(programChange_);
  // Some systems clear the field with the items: keep it as it was.
  const std::wstring text = HwndText(edit_);
  const auto [start, end] = EditSelection(edit_);
  SendMessageW(combo_, CB_RESETCONTENT, 0, 0);
  index_ = -1;
  ShowField(text, start, end);
}

void DropDownView::Insert(int index, std::wstring_view item) {
  ScopedCount quiet(programChange_);
  index = std::clamp(index, 0, Count());
  const std::wstring terminated(item);
  SendMessageW(combo_, CB_INSERTSTRING, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(terminated.c_str()));
  if (index_ >= index) {
    ++index_;  // the selected item moved down with the others
  }
  if (SendMessageW(combo_, CB_GETCURSEL, 0, 0) != index_) {
    SyncNativeSelection();
  }
}

void DropDownView::UserTypes(wchar_t character) {
  const std::wstring text = HwndText(edit_);
  const auto [start, end] = EditSelection(edit_);
  const auto first = static_cast<std::size_t>(start);
  const auto last = static_cast<std::size_t>(std::max(start, end));
  std::wstring typed = text.substr(0, first);
  typed += character;
  typed += text.substr(std::min(last, text.size()));

  const int match = FindItemStartingWith(typed);
  if (match >= 0) {
    // The user's letters, then the rest of the item highlighted for the next keystroke.
    const std::wstring shown = typed + ItemText(match).substr(typed.size());
    const bool changed = match != index_;
    index_ = match;
    ShowField(shown, static_cast<int>(typed.size()), static_cast<int>(shown.size()));
    SyncNativeSelection();
    if (changed) {
      RunChange();
    }
    return;
  }
  index_ = -1;
  ShowField(typed, start + 1, start + 1);
  SyncNativeSelection();
  RunChange();
}

void DropDownView::UserBackspace() {
  std::wstring text = HwndText(edit_);
  auto [start, end] = EditSelection(edit_);
  if (start > end) {
    std::swap(start, end);
  }
  int caret = start;
  if (start != end) {
    text.erase(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
  } else if (start > 0) {
    int width = 1;
    if (start > 1 && IsSurrogate(text[static_cast<std::size_t>(start - 1)]) &&
        IsSurrogate(text[static_cast<std::size_t>(start - 2)])) {
      width = 2;
    }
    caret = start - width;
    text.erase(static_cast<std::size_t>(caret), static_cast<std::size_t>(width));
  }
  index_ = -1;
  ShowField(text, caret, caret);
  SyncNativeSelection();
  RunChange();
}

void DropDownView::UserSteps(int delta) {
  const int count = Count();
  if (count == 0) {
    return;
  }
  const int target = index_ < 0 ? 0 : std::clamp(index_ + delta, 0, count - 1);
  if (target == index_) {
    return;  // already at the end of the list
  }
  index_ = target;
  ShowField(ItemText(target), 0, -1);
  SyncNativeSelection();
  RunChange();
}

void DropDownView::UserChoseFromList() {
  const auto chosen = static_cast<int>(SendMessageW(combo_, CB_GETCURSEL, 0, 0));
  if (chosen < 0) {
    return;
  }
  index_ = chosen;
  ShowField(ItemText(chosen), 0, -1);
  RunChange();
}

void DropDownView::UserEditedText() {
  // Deleting, cutting, pasting: the field no longer shows a chosen item.
  index_ = -1;
  SyncNativeSelection();
  RunChange();
}

int DropDownView::Count() const {
  return static_cast<int>(SendMessageW(combo_, CB_GETCOUNT, 0, 0));
}

std::wstring DropDownView::ItemText(int index) const {
  const auto length = SendMessageW(combo_, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length < 0) {
    return {};
  }
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const auto copied = SendMessageW(combo_, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                   reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(std::max<LRESULT>(copied, 0)));
  return text;
}

int DropDownView::FindItemStartingWith(std::wstring_view text) const {
  const int count = Count();
  for (int index = 0; index < count; ++index) {
    const std::wstring item = ItemText(index);
    if (item.size() >= text.size() &&
        CompareStringOrdinal(item.data(), static_cast<int>(text.size()), text.data(),
                             static_cast<int>(text.size()), TRUE) == CSTR_EQUAL) {
      return index;
    }
  }
  return -1;
}

bool DropDownView::Dropped() const {
  return SendMessageW(combo_, CB_GETDROPPEDSTATE, 0, 0) != FALSE;
}

void DropDownView::ShowField(std::wstring_view text, int selectionStart, int selectionEnd) {
  ScopedCount quiet(programChange_);
  HwndSetText(edit_, text);
  SendMessageW(edit_, EM_SETSEL, static_cast<WPARAM>(selectionStart), selectionEnd);
}

void DropDownView::SyncNativeSelection() {
  ScopedCount quiet(programChange_);
  const std::wstring text = HwndText(edit_);
  const auto [start, end] = EditSelection(edit_);
  // CB_SETCURSEL rewrites the field on some systems (and empties it for -1); the list box's
  // own selection is the same index without touching the field.
  SendMessageW(combo_, CB_SETCURSEL, static_cast<WPARAM>(index_), 0);
  SendMessageW(list_, LB_SETCURSEL, static_cast<WPARAM>(index_), 0);
  if (HwndText(edit_) != text) {
    HwndSetText(edit_, text);
  }
  SendMessageW(edit_, EM_SETSEL, static_cast<WPARAM>(start), end);
}

void DropDownView::RunChange() {
  if (onChange_) {
    onChange_();
  }
}
