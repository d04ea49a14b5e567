#pragma once
// The lock that lets one process at a time write a store folder: an
// exclusive flock on FOLDER/.qxbds-lock, held as long as the object lives.
// The kernel drops it when the process ends, however it ends, so a killed
// run never leaves a folder locked. Within one process the folder's lock is
// shared: a store reopened on the same folder (the efivarfs mount does so)
// does not lock itself out.

#include <filesystem>
#include <memory>

namespace qx::host {

class StoreFolderLock {
 public:
  static constexpr char kFileName[] = ".qxbds-lock";

  // Takes the lock. Throws std::runtime_error when another process holds it
  // ("... is in use by another qxbds run") or it cannot be taken. A folder
  // this process cannot write to it cannot change either: it is then locked
  // only if its lock file exists.
  explicit StoreFolderLock(const std::filesystem::path& folder);
  ~StoreFolderLock();
  StoreFolderLock(const StoreFolderLock&) = delete;
  StoreFolderLock& operator=(const StoreFolderLock&) = delete;

  struct Held;  // the open lock file, shared by the locks of one folder

 private:
  std::shared_ptr<Held> held_;
};

}  // namespace qx::host
