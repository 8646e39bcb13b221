// The copies' share in the work folder: every running copy of the program counts itself among
// its users, and the last one to close removes it.
#pragma once

#include <string>

#include "flashing/win32/kernel_object_calls_win32.h"
#include "win32/unique_handle.h"

// This copy's share in the work folder, which every running copy of the program uses: the last
// copy to close removes it. Each copy holds a named kernel object (nothing is written to disk
// for it); the system lets go of a killed copy's handle, so that copy counts no more. The
// objects belong to the user: they live in a private namespace that only the user's processes
// of medium integrity or above can reach, or, where the system has no private namespaces, under
// names of the user's own that only count when the user made them. Copies run by other
// accounts do not count each other.
class WorkFolderShare {
 public:
  WorkFolderShare() : calls_(SystemKernelObjectCalls()) {}
  explicit WorkFolderShare(KernelObjectCalls& calls) : calls_(calls) {}

  // Counts this copy among the users of `folder` (once; a later call for the same folder
  // changes nothing).
  void Join(const std::wstring& folder);
  // Lets this copy's share go and removes the folder (as RemoveWorkFolder does) unless another
  // copy holds a share, or it cannot be told.
  void LeaveAndRemoveWhenLast(const std::wstring& folder);

  // The full name of the object that this copy holds for the folder joined; empty before.
  const std::wstring& ShareObjectName() const { return name_; }

 private:
  // Where the objects live, reached at the first Join or leave.
  bool ReachPlace();
  std::wstring ObjectName(const std::wstring& name) const;
  // In the place without a namespace: whether the user made the object, at medium integrity or
  // above.
  bool Ours(HANDLE object) const;

  KernelObjectCalls& calls_;
  std::wstring userSid_;
  bool reached_ = false;
  bool sharedNames_ = false;  // no private namespace: names of the user's own in Global
  UniqueHandle namespace_;    // held for as long as this copy runs: the last one closes it
  std::wstring name_;         // the share object's full name for the folder joined; empty before
  UniqueHandle share_;
};
