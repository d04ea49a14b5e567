#pragma once
// The variable store as an OS sees it through the Linux efivarfs once the
// firmware has handed over: one file "Name-GUID" per runtime-visible variable
// (4 bytes of attributes, then the data), where every write() is one
// SetVariable with the attributes in its first 4 bytes, whatever the offset,
// and unlink() deletes the variable. Refusals are the errno values the kernel
// gives, as negative numbers; a refused call changes nothing.
//
// The rules of an OS at runtime apply: variables without runtime access are
// invisible and cannot be written; the volatile variables of the last
// hand-off can be read, not changed (EROFS).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/variables/StoredVariable.h"
#include "host/variables/VariableStore.h"

namespace qx::host {

class EfivarfsView {
 public:
  using StoreOpener = std::function<std::unique_ptr<VariableStore>()>;
  // Whether the store's back-end was changed by someone else since it was
  // last opened (a boot of the machine, a second view).
  using ChangeCheck = std::function<bool()>;

  // Opens the store now, and again before a call whenever `changedElsewhere`
  // says so. Throws what `open` throws.
  explicit EfivarfsView(StoreOpener open, ChangeCheck changedElsewhere = {});

  // The file names, the GUIDs in lower case, in the store's order.
  std::vector<std::string> fileNames();
  // The file's contents: attributes and data, or nothing for a file created
  // and not yet written. -ENOENT for no such file.
  int read(std::string_view fileName, std::vector<uint8_t>& contents);
  // A new, empty file: the variable exists once it is written. -EINVAL for a
  // name that is not "Name-GUID", -EEXIST for a file that exists.
  int create(std::string_view fileName);
  // One SetVariable: returns bytes.size(), or
  //   -ENOENT  no such file;
  //   -EINVAL  fewer than 4 bytes, attribute bits efivarfs does not know, a
  //            value of a global variable of the wrong shape, boot-service-
  //            only attributes, or the firmware's EFI_INVALID_PARAMETER or
  //            EFI_UNSUPPORTED (authenticated writes);
  //   -ENOSPC  name and data above the largest variable, or no room left;
  //   -EROFS   a volatile variable;
  //   -EIO     deleting (4 bytes, no data) a variable that does not exist,
  //            or the store's device error;
  //   -EACCES  the firmware's EFI_SECURITY_VIOLATION.
  int write(std::string_view fileName, std::span<const uint8_t> bytes);
  // Deletes the variable: 0, -ENOENT, -EROFS for a volatile one, or the
  // firmware's error as for write().
  int unlink(std::string_view fileName);

  // The errno the kernel gives for a status of SetVariable.
  static int errnoOf(EFI_STATUS status);

 private:
  struct Found {
    const StoredVariable* variable = nullptr;  // nullptr for a created, unwritten file
    bool isVolatile = false;
  };
  void refresh();
  std::optional<Found> find(std::string_view fileName);

  int setVariable(const VariableId& id, uint32_t attributes, std::span<const uint8_t> data);

  StoreOpener open_;
  ChangeCheck changedElsewhere_;
  std::unique_ptr<VariableStore> store_;
  std::set<std::string> created_;  // canonical names
};

}  // namespace qx::host
