// The copies' share in the work folder: every running copy of the program counts itself among
// its users, and the last one to close removes it.
#pragma once

#include <string>

#include "win32/unique_handle.h"

// This copy's share in the work folder, which every running copy of the program uses: the last
// copy to close removes it. Each copy holds a named kernel object (nothing is written to disk
// for it); the system lets go of a killed copy's handle, so that copy counts no more.
class WorkFolderShare {
 public:
  // Counts this copy among the users of `folder` (once; a later call for the same folder
  // changes nothing).
  void Join(const std::wstring& folder);
  // Lets this copy's share go and removes the folder (as RemoveWorkFolder does) unless another
  // copy holds a share, or it cannot be told.
  void LeaveAndRemoveWhenLast(const std::wstring& folder);

 private:
  std::wstring name_;  // the objects' name for the folder joined; empty before
  UniqueHandle share_;
};

// The name of the kernel object that each copy using `folder` holds.
std::wstring WorkFolderShareName(const std::wstring& folder);
