// The logo's picture: decoded for the box's size at the window's DPI, drawn with its alpha.
#include "app/win32/logo_picture_win32.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/logo_copies.h"
#include "app/logo_png.h"
#include "app/win32/resource_ids_win32.h"
#include "app/win32/window_helpers_win32.h"

namespace {

// A top-down 32-bit bitmap of this size that GDI blends, and its pixels.
UniqueGdiObject MakeBitmap(PixelSize size, std::span<std::uint8_t>& pixels) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = size.width;
  info.bmiHeader.biHeight = -size.height;  // top-down, like the picture's rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  UniqueGdiObject bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || bits == nullptr) {
    return {};
  }
  pixels = std::span<std::uint8_t>(
      static_cast<std::uint8_t*>(bits),
      static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4);
  return bitmap;
}

// The picture decoded at this size into a bitmap GDI can draw; no bitmap on failure.
UniqueGdiObject RenderPicture(std::span<const std::uint8_t> png, PixelSize size) {
  if (png.empty() || size.width <= 0 || size.height <= 0) {
    return {};
  }
  std::span<std::uint8_t> pixels;
  UniqueGdiObject bitmap = MakeBitmap(size, pixels);
  if (!bitmap || !DecodePngScaled(png, size, pixels)) {
    return {};
  }
  return bitmap;
}

// The stored copy of the picture at this size, when there is one, into a bitmap. It goes
// through a buffer of the program's own, as the decoding's rows do, so that running out of
// memory there is met as it is there.
UniqueGdiObject RenderCopy(HINSTANCE instance, std::wstring_view pictureName, PixelSize size) {
  const std::wstring name = pictureName.empty() ? std::wstring() : LogoCopyName(pictureName, size);
  HRSRC found =
      name.empty() ? nullptr : FindResourceW(instance, name.c_str(), L"" IDR_LOGO_COPY_TYPE);
  if (found == nullptr) {
    return {};
  }
  const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(instance, found)));
  const DWORD stored = SizeofResource(instance, found);
  if (bytes == nullptr || stored == 0) {
    return {};
  }
  std::span<std::uint8_t> pixels;
  UniqueGdiObject bitmap = MakeBitmap(size, pixels);
  if (!bitmap) {
    return {};
  }
  std::vector<std::uint8_t> copy(pixels.size());
  if (!ReadLogoCopy(std::span<const std::uint8_t>(bytes, stored), size, copy)) {
    return {};
  }
  std::ranges::copy(copy, pixels.begin());
  return bitmap;
}

}  // namespace

bool LogoPicture::Load(HINSTANCE instance, const wchar_t* name, const wchar_t* type) {
  instance_ = instance;
  name_ = IS_INTRESOURCE(name) ? std::wstring() : std::wstring(name);
  drawn_from_copy_ = false;
  png_ = {};
  source_size_ = {};
  drawn_size_ = {};
  bitmap_.reset();
  HRSRC found = FindResourceW(instance, name, type);
  if (found == nullptr) {
    return false;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(instance, found)));
  const DWORD size = SizeofResource(instance, found);
  if (bytes == nullptr || size == 0) {
    return false;
  }
  const std::span<const std::uint8_t> png(bytes, size);
  const std::optional<PixelSize> pictureSize = ReadPngSize(png);
  if (!pictureSize) {
    return false;
  }
  png_ = png;
  source_size_ = *pictureSize;
  return true;
}

void LogoPicture::Fit(PixelSize box) {
  const PixelSize size = FitInside(source_size_, box);
  if (bitmap_ && size == drawn_size_) {
    return;
  }
  // A picture that cannot be decoded, for want of memory too, leaves the box empty: the window
  // works without it.
  try {
    bitmap_.reset();
    drawn_from_copy_ = false;
    if (!png_.empty()) {
      bitmap_ = RenderCopy(instance_, name_, size);
      drawn_from_copy_ = static_cast<bool>(bitmap_);
    }
    if (!bitmap_) {
      bitmap_ = RenderPicture(png_, size);
    }
  } catch (const std::bad_alloc&) {
    bitmap_.reset();
    drawn_from_copy_ = false;
  }
  drawn_size_ = bitmap_ ? size : PixelSize{};
}

void LogoPicture::Draw(HDC dc, const RECT& box) {
  FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
  if (!bitmap_) {
    return;
  }
  UniqueAny<MemoryDcTraits> memory(CreateCompatibleDC(dc));
  ScopedSelect select(memory.get(), bitmap_.get());
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  // Top-left of the box, not centred.
  GdiAlphaBlend(dc, box.left, box.top, drawn_size_.width, drawn_size_.height, memory.get(), 0, 0,
                drawn_size_.width, drawn_size_.height, blend);
}
