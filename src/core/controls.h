// The narrow views of the window's controls that the handlers act on. The Win32 window
// implements them with the real controls; the portable tests with fakes that follow the
// same drop-down list rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Lines appended at the end: the log, or any list that collects output lines.
class LineSink {
 public:
  virtual void Add(std::wstring_view line) = 0;

 protected:
  ~LineSink() = default;
};

// The log: each line goes to the screen as it comes, or, inside a batch, with the batch's other
// lines when it ends. A tool run holds the thread, so nothing it adds is painted before its end
// anyway, and a text box takes many lines at once far faster than one at a time.
class LogLines : public LineSink {
 public:
  // Batches nest: the outermost one's end writes what they kept.
  virtual void BeginBatch() = 0;
  // What fails here is reported by the log itself: the end of a batch is also the way out of
  // a run that throws.
  virtual void EndBatch() noexcept = 0;

 protected:
  ~LogLines() = default;
};

// One batch of the log for the length of a scope, left by return or by exception alike.
class LogBatch {
 public:
  explicit LogBatch(LogLines& log) : log_(log) { log_.BeginBatch(); }
  ~LogBatch() { log_.EndBatch(); }
  LogBatch(const LogBatch&) = delete;
  LogBatch& operator=(const LogBatch&) = delete;

 private:
  LogLines& log_;
};

// The items of a drop-down list (also the port names that the port listing fills).
class ItemList : public LineSink {
 public:
  virtual void Clear() = 0;
  virtual void Insert(int index, std::wstring_view item) = 0;

 protected:
  ~ItemList() = default;
};

// An editable drop-down list. Nothing done through this interface runs a handler.
class DropDownList {
 public:
  virtual ItemList& Items() = 0;
  virtual int ItemIndex() const = 0;
  // Shows that item's text in the field; setting the index it already has does nothing.
  virtual void SetItemIndex(int index) = 0;
  // What the field shows at this moment.
  virtual std::wstring Text() const = 0;
  virtual void SetEnabled(bool enabled) = 0;

 protected:
  ~DropDownList() = default;
};

class Button {
 public:
  virtual void SetEnabled(bool enabled) = 0;

 protected:
  ~Button() = default;
};

// Range 0 to 100; a new position is painted before the call returns.
class ProgressBar {
 public:
  virtual void SetPosition(int position) = 0;

 protected:
  ~ProgressBar() = default;
};

// The donation panel's look, applied once at window creation.
struct PanelLook {
  std::uint32_t background = 0;     // 0xRRGGBB
  std::uint32_t captionColour = 0;  // 0xRRGGBB
  bool bold = false;
  bool italic = false;
  bool handPointer = false;
};

class Panel {
 public:
  virtual void SetLook(const PanelLook& look) = 0;

 protected:
  ~Panel() = default;
};
