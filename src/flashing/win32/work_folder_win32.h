// The work folder and payload extraction on Windows: "TEMP", the folder chain, the program's
// own RT_RCDATA resources, and the removal of the folder at the end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "win32/unique_handle.h"

class FileSystemCalls;

// The work folder path ("TEMP" + "\VantorTrackerFlash\"), after making the folder when it can.
// Throws AppError when "TEMP" leads the folder chain to an empty name.
// The folder is made with a DACL that grants this user, SYSTEM and the Administrators alone.
// One found there that another account owns or may write to is removed when this user may,
// and made afresh; otherwise it stays, and every extraction into it fails.
std::wstring GetWorkFolder();
std::wstring GetWorkFolder(FileSystemCalls& calls);

// Copies the named RT_RCDATA resource of this program into `targetPath` through one buffer
// of min(1 MiB, size); true when every byte was written. The file found under the target's
// name goes first, as a name (a link or a hard link found there is never written through), so
// that the disk needs room for the new file alone; the copy is written to a new file beside
// it and then takes the name. A payload that is not found, a folder that is not the program's
// own (see GetWorkFolder), a read-only target and a target held open all leave the target as
// it was and no new file; a failed write leaves no file under the name and no new file.
bool ExtractResourceToFile(std::wstring_view resourceName, const std::wstring& targetPath);
// The same for a payload already in memory, through the given calls.
bool WritePayloadToFile(std::span<const std::byte> payload, const std::wstring& targetPath,
                        FileSystemCalls& calls);

// Empties the folder depth-first (read-only, hidden and system entries too) and removes it.
// Does nothing when `folder` is empty or names no folder; reports nothing. Every folder is
// held open while it is walked and every entry is acted on through its own handle: a link
// inside is removed as a link and never followed, and an entry whose place cannot be
// confirmed stays. Where the system allows it a name goes at once, even while another program
// (an antivirus, the indexer) still holds the file; an entry held without shared deletion gets
// a few more tries, well under a second in all.
void RemoveWorkFolder(const std::wstring& folder);

// Called with each entry's name after its folder has been listed and before the entry is
// opened: the moment another program could change the folder under the walk.
using EntryHook = std::function<void(std::wstring_view name)>;
void RemoveWorkFolder(const std::wstring& folder, const EntryHook& beforeEntry);
void RemoveWorkFolder(const std::wstring& folder, const EntryHook& beforeEntry,
                      FileSystemCalls& calls);

// Deletes one file (never a folder), read-only or not, through its own handle: a link goes as
// the link. The outcome is not reported.
void RemoveFileQuietly(const std::wstring& path);
void RemoveFileQuietly(const std::wstring& path, FileSystemCalls& calls);

inline constexpr std::size_t kExtractChunkBytes = 1024 * 1024;

// The copy step of an extraction: the payload goes through one buffer of
// min(kExtractChunkBytes, size), allocated once, and `writeChunk` gets each filled chunk.
// False as soon as a chunk is not written whole.
template <typename WriteChunk>
bool CopyInChunks(std::span<const std::byte> payload, WriteChunk&& writeChunk) {
  std::vector<std::byte> buffer(std::min(kExtractChunkBytes, payload.size()));
  for (std::size_t offset = 0; offset < payload.size();) {
    const std::size_t length = std::min(buffer.size(), payload.size() - offset);
    std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(offset), length, buffer.begin());
    if (!writeChunk(std::span<const std::byte>(buffer.data(), length))) {
      return false;
    }
    offset += length;
  }
  return true;
}
