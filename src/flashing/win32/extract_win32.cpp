// Payload extraction: the program's own RT_RCDATA resource written whole into a new file that
// takes the target's name in a folder of the program's own.
#include <windows.h>

#include <atomic>

#include "flashing/win32/entry_handles_win32.h"
#include "flashing/win32/folder_trust_win32.h"
#include "flashing/win32/work_folder_win32.h"

namespace {

constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034L);

// What an extraction needs on the folder it writes into, its owner and DACL included.
constexpr ACCESS_MASK kFolderWriteAccess =
    FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL;

// A name of this process's own beside the target, new at every call.
std::wstring NameBeside(const HeldEntry& target, const wchar_t* suffix) {
  static std::atomic<unsigned> made{0};
  return target.name + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" +
         std::to_wstring(++made) + suffix;
}

enum class OldFile {
  Absent,    // nothing under the name
  Gone,      // its name was taken away
  Refused,   // held open, read-only, a folder, or not to be moved: left as it was
  Followed,  // Wine opened what a Unix link points to: the name is replaced by the rename
};

// The file that holds the target's name goes first, so that the disk needs room for the new
// file alone. It is renamed aside (which frees the name at once, even where a deletion waits
// for other programs' handles) and deleted there as a name: a link or a file with other names
// is never written through. A file held open without shared deletion refuses the open, and a
// read-only file of the folder's own is refused as Windows refuses to recreate one.
OldFile TakeTheNameAway(FileSystemCalls& calls, const HeldEntry& target) {
  const HANDLE folder = target.folder.get().handle;
  NTSTATUS status = 0;
  const UniqueEntry old = OpenEntry(calls, folder, target.name, DELETE | FILE_READ_ATTRIBUTES,
                                    FILE_OPEN, FILE_NON_DIRECTORY_FILE, &status);
  if (!old) {
    return status == kNameNotFound ? OldFile::Absent : OldFile::Refused;
  }
  const HANDLE handle = old.get().handle;
  if (!IsInItsPlace(calls, handle, target.folderPlace, target.name)) {
    return OldFile::Followed;
  }
  const EntryInfo info = InfoOf(calls, handle);
  if (info.attributes == INVALID_FILE_ATTRIBUTES ||
      ((info.attributes & FILE_ATTRIBUTE_READONLY) != 0 && !IsLink(info) && info.links <= 1)) {
    return OldFile::Refused;
  }
  if (!RenameWithin(calls, handle, folder, NameBeside(target, L".old"))) {
    return OldFile::Refused;
  }
  if (!DeleteThroughHandle(calls, handle)) {
    // Put back as it was.
    return RenameWithin(calls, handle, folder, target.name) ? OldFile::Refused : OldFile::Gone;
  }
  return OldFile::Gone;
}

bool WriteAll(FileSystemCalls& calls, HANDLE file, std::span<const std::byte> payload) {
  return CopyInChunks(payload, [&](std::span<const std::byte> chunk) {
    DWORD written = 0;
    return calls.Write(file, chunk.data(), static_cast<DWORD>(chunk.size()), written) != FALSE &&
           written == chunk.size();
  });
}

// Written whole under a new name of its own, then given the target's name: the target never
// holds a partial copy, and a failure leaves no new file behind.
bool WriteInPlace(FileSystemCalls& calls, std::span<const std::byte> payload,
                  const HeldEntry& target, bool replace) {
  const HANDLE folder = target.folder.get().handle;
  const UniqueEntry file = OpenEntry(
      calls, folder, NameBeside(target, L".part"),
      FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | DELETE,
      FILE_CREATE, FILE_NON_DIRECTORY_FILE);
  if (!file) {
    return false;
  }
  const HANDLE handle = file.get().handle;
  if (WriteAll(calls, handle, payload) && calls.Rename(handle, folder, target.name, replace) >= 0) {
    return true;
  }
  DeleteThroughHandle(calls, handle);
  return false;
}

}  // namespace

bool WritePayloadToFile(std::span<const std::byte> payload, const std::wstring& targetPath,
                        FileSystemCalls& calls) {
  try {
    const HeldEntry target = HoldParent(calls, targetPath, kFolderWriteAccess);
    if (!target.folder || !IsOursToUse(calls, target.folder.get().handle)) {
      return false;
    }
    switch (TakeTheNameAway(calls, target)) {
      case OldFile::Refused:
        return false;
      case OldFile::Followed:
        return WriteInPlace(calls, payload, target, true);
      case OldFile::Absent:
      case OldFile::Gone:
        break;
    }
    return WriteInPlace(calls, payload, target, false);
  } catch (...) {
    return false;  // the buffer could not be had: a failure like any other, and silent
  }
}

bool ExtractResourceToFile(std::wstring_view resourceName, const std::wstring& targetPath) {
  std::wstring name;
  try {
    name = resourceName;
  } catch (...) {
    return false;  // silent, as every failure of an extraction
  }
  // Resource names match without regard to case: "ESPTool" finds ESPTOOL.
  HRSRC const found = ::FindResourceW(nullptr, name.c_str(), RT_RCDATA);
  if (found == nullptr) {
    return false;
  }
  const UniqueAny<LoadedResourceTraits> loaded(::LoadResource(nullptr, found));
  if (!loaded) {
    return false;
  }
  const DWORD size = ::SizeofResource(nullptr, found);
  const auto* const bytes = static_cast<const std::byte*>(::LockResource(loaded.get()));
  if (bytes == nullptr && size > 0) {
    return false;
  }
  return WritePayloadToFile(std::span<const std::byte>(bytes, size), targetPath,
                            SystemFileSystem());
}
