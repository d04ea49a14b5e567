#pragma once
// A variable store kept in a directory in the Linux efivarfs layout
// (docs/nvram.md), so that efibootmgr and efivar read and write it through
// EFIVARFS_PATH. Every change is written to a temporary file in the same
// directory, flushed and renamed over the variable's file: a crash leaves the
// old or the new contents, never a mix. One process at a time holds the
// directory (StoreFolderLock): a second one is refused while the first has it.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "host/variables/StoreFolderLock.h"
#include "host/variables/VariableStore.h"

namespace qx::host {

class EfivarfsVariableStore final : public VariableStore {
 public:
  // Opens the directory (creating it when missing), takes its lock, removes
  // the temporary files an interrupted write left behind and loads every
  // variable in it. Files of runtime-visible volatile variables are the
  // hand-off variables; other files that are no valid non-volatile variable
  // are skipped, listed in warnings() and left as they are; a variable whose
  // file cannot be read is kept as unreadable and listed too. Throws
  // std::runtime_error when the directory cannot be created or listed, when
  // another process holds it, or when its variables take more than the
  // capacity.
  explicit EfivarfsVariableStore(std::filesystem::path directory, size_t capacityBytes = kDefaultCapacityBytes);

  const std::filesystem::path& directory() const { return directory_; }

  bool interruptedSeed() const override { return interruptedSeed_; }

  // The store's own files in the directory besides the lock: never variables,
  // never warned about.
  static constexpr char kSeedMarkName[] = ".qxbds-seeding";
  static constexpr char kTemporaryPrefix[] = ".qxbds-write-";

 protected:
  // EFI_INVALID_PARAMETER for a name no file can carry, EFI_DEVICE_ERROR when
  // the file system refuses.
  EFI_STATUS persistWrite(const StoredVariable& variable) override;
  EFI_STATUS persistErase(const StoredVariable& variable) override;
  // The hand-off variables are files with volatile attributes, as efivarfs
  // shows them; those a dump of a real machine holds are read as such.
  EFI_STATUS persistHandOffWrite(const StoredVariable& variable) override;
  void persistHandOffErase(const StoredVariable& variable) override;
  bool beginSeed() override;
  void endSeed() override;

 private:
  // The file each variable was read from; its GUID may be in upper case.
  using FileNames = std::map<VariableId, std::string, VariableIdLess>;

  void load();
  static std::optional<std::string> fileNameOf(const StoredVariable& variable, const FileNames& known);
  EFI_STATUS replaceFile(const std::string& fileName, const StoredVariable& variable);
  bool removeFile(const std::string& fileName);
  void syncDirectory() const;

  std::string describe(const std::string& fileName) const;

  std::filesystem::path directory_;
  StoreFolderLock lock_;
  bool interruptedSeed_ = false;
  FileNames fileNames_;
  FileNames handOffFileNames_;
};

}  // namespace qx::host
