// The view of an editable drop-down list: the real combo box behind ComboDevice and
// ComboBoxPort. Nothing the program does through it runs a handler; the user's actions run the
// handlers given to OnChange / OnDropDown.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/win32/window_subclass_win32.h"
#include "core/controls.h"

// An editable drop-down list whose rules are kept here rather than left to the native combo
// box, whose behaviour differs between Windows versions and Wine.
class DropDownView final : public DropDownList, private ItemList {
 public:
  DropDownView() = default;
  DropDownView(const DropDownView&) = delete;
  DropDownView& operator=(const DropDownView&) = delete;

  void Attach(HWND combo);
  HWND Handle() const { return combo_; }
  HWND EditHandle() const { return edit_; }

  void OnChange(std::function<void()> handler) { onChange_ = std::move(handler); }
  void OnDropDown(std::function<void()> handler) { onDropDown_ = std::move(handler); }

  // The combo box's notifications (WM_COMMAND to the window), forwarded by the window.
  void OnNotify(WORD code);

  // DropDownList
  ItemList& Items() override { return *this; }
  int ItemIndex() const override { return index_; }
  void SetItemIndex(int index) override;
  std::wstring Text() const override;
  void SetEnabled(bool enabled) override;

 private:
  // ItemList
  void Add(std::wstring_view item) override;
  void Clear() override;
  void Insert(int index, std::wstring_view item) override;

  // The subclasses' messages: the field's keys, and the choices in the opened list.
  LRESULT EditMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT ComboMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  // The user's actions, one rule each.
  void UserTypes(wchar_t character);
  void UserBackspace();
  void UserSteps(int delta);
  void UserChoseFromList();
  void UserEditedText();

  int Count() const;
  std::wstring ItemText(int index) const;
  int FindItemStartingWith(std::wstring_view text) const;
  bool Dropped() const;
  // Shows a text in the field with a selection (end -1: to the end), as a program change.
  void ShowField(std::wstring_view text, int selectionStart, int selectionEnd);
  // Points the native list's selection at index_ and keeps the field as it is.
  void SyncNativeSelection();
  void RunChange();

  HWND combo_ = nullptr;
  HWND edit_ = nullptr;
  HWND list_ = nullptr;
  int index_ = -1;
  int programChange_ = 0;
  std::function<void()> onChange_;
  std::function<void()> onDropDown_;
  // Last, so that they are removed first: no message reaches a view being destroyed.
  std::optional<WindowSubclass<DropDownView, &DropDownView::EditMessage>> editSubclass_;
  std::optional<WindowSubclass<DropDownView, &DropDownView::ComboMessage>> comboSubclass_;
};
