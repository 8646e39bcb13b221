// Whether a folder is the program's own to write into, and the security that a work folder is
// made with: TEMP may be shared with other accounts, which must not reach what the program
// runs from it.
#pragma once

#include <windows.h>

#include "flashing/win32/file_system_calls_win32.h"
#include "win32/unique_handle.h"

// True when the held folder (opened with READ_CONTROL) is owned by this user, or by the
// Administrators when this program runs with their rights, and no other account may write to
// it or to what is made in it. On a file system without permissions (FAT32, exFAT) every
// folder is.
bool IsOursToUse(FileSystemCalls& calls, HANDLE folder);

// A protected DACL that grants this user, SYSTEM and the Administrators alone, for the folder
// the program makes.
class OwnFolderSecurity {
 public:
  OwnFolderSecurity();
  // Null when the descriptor could not be made: the folder then takes its parent's.
  SECURITY_ATTRIBUTES* Attributes() { return descriptor_ ? &attributes_ : nullptr; }

 private:
  UniqueAny<LocalMemoryTraits> descriptor_;
  SECURITY_ATTRIBUTES attributes_{};
};
