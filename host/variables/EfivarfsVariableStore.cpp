#include "host/variables/EfivarfsVariableStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <uefi/RuntimeServices.h>

#include "host/variables/EfivarfsFormat.h"

namespace qx::host {

namespace fs = std::filesystem;

namespace {

// Temporary files start with a dot and carry no GUID, so neither this store
// nor efivar takes one for a variable.
constexpr char kTemporaryPattern[] = ".qxbds-write-XXXXXX";

bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

EfivarfsVariableStore::EfivarfsVariableStore(fs::path directory, size_t capacityBytes)
    : VariableStore(capacityBytes), directory_(std::move(directory)) {
  std::error_code error;
  fs::create_directories(directory_, error);
  if (error || !fs::is_directory(directory_)) {
    throw std::runtime_error("cannot use " + directory_.string() + " as a variable store: " +
                             (error ? error.message() : "not a directory"));
  }
  load();
}

void EfivarfsVariableStore::load() {
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  for (fs::directory_iterator it(directory_, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(*it);
  }
  if (error) {
    throw std::runtime_error("cannot list the variable store " + directory_.string() + ": " +
                             error.message());
  }
  std::sort(entries.begin(), entries.end());

  for (const fs::directory_entry& entry : entries) {
    const std::string fileName = entry.path().filename().string();
    auto skip = [&](const std::string& why) {
      warnings_.push_back(directory_.string() + "/" + fileName + ": skipped, " + why);
    };
    if (entry.is_symlink() || !entry.is_regular_file()) {
      skip("not a regular file");
      continue;
    }
    std::optional<VariableId> id = parseEfivarfsFileName(fileName);
    if (!id) {
      skip("not named Name-GUID");
      continue;
    }
    // A file larger than the whole store cannot be one of its variables;
    // checking first also bounds what is read.
    if (entry.file_size(error) > capacityBytes() || error) {
      skip(error ? "cannot be read" : "larger than the store's capacity");
      error.clear();
      continue;
    }
    std::ifstream file(entry.path(), std::ios::binary);
    std::vector<uint8_t> contents((std::istreambuf_iterator<char>(file)), {});
    if (!file.is_open() || file.bad()) {
      skip("cannot be read");
      continue;
    }
    std::string why;
    std::optional<EfivarfsContents> decoded = decodeEfivarfsContents(contents, why);
    if (!decoded) {
      skip(why);
      continue;
    }
    const uint32_t attributes = decoded->attributes & ~EFI_VARIABLE_APPEND_WRITE;
    StoredVariable variable{id->name, id->guid, attributes, std::move(decoded->data)};
    // What an OS saw of the last boot (ours, or the machine a dump was copied
    // from): dropped at power-on like every volatile variable.
    constexpr uint32_t kHandOffAccess = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    if ((attributes & EFI_VARIABLE_NON_VOLATILE) == 0 && (attributes & kHandOffAccess) == kHandOffAccess &&
        handOff_.find(id->name, id->guid) == nullptr) {
      handOffFileNames_[*id] = fileName;
      handOff_.put(std::move(variable));
      continue;
    }
    if ((decoded->attributes & EFI_VARIABLE_NON_VOLATILE) == 0) {
      skip("not a non-volatile variable");
      continue;
    }
    if ((decoded->attributes & (EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)) == 0) {
      skip("has no access attributes");
      continue;
    }
    if (table_.find(id->name, id->guid) != nullptr) {
      skip("the same variable as " + fileNames_[*id]);
      continue;
    }
    fileNames_[*id] = fileName;
    table_.put(std::move(variable));
  }
}

EFI_STATUS EfivarfsVariableStore::persistWrite(const StoredVariable& variable) {
  std::optional<std::string> fileName = fileNameOf(variable, fileNames_);
  if (!fileName) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = replaceFile(*fileName, variable);
  if (status == EFI_SUCCESS) fileNames_[variable.id()] = *fileName;
  return status;
}

EFI_STATUS EfivarfsVariableStore::persistErase(const StoredVariable& variable) {
  auto known = fileNames_.find(variable.id());
  if (known == fileNames_.end()) return EFI_SUCCESS;
  if (!removeFile(known->second)) return EFI_DEVICE_ERROR;
  fileNames_.erase(known);
  return EFI_SUCCESS;
}

EFI_STATUS EfivarfsVariableStore::persistHandOffWrite(const StoredVariable& variable) {
  std::optional<std::string> fileName = fileNameOf(variable, handOffFileNames_);
  if (!fileName) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = replaceFile(*fileName, variable);
  if (status == EFI_SUCCESS) handOffFileNames_[variable.id()] = *fileName;
  return status;
}

void EfivarfsVariableStore::persistHandOffErase(const StoredVariable& variable) {
  auto known = handOffFileNames_.find(variable.id());
  if (known == handOffFileNames_.end()) return;
  removeFile(known->second);
  handOffFileNames_.erase(known);
}

std::optional<std::string> EfivarfsVariableStore::fileNameOf(const StoredVariable& variable,
                                                             const FileNames& known) {
  auto it = known.find(variable.id());
  if (it != known.end()) return it->second;
  return efivarfsFileName(variable.name, variable.guid);
}

EFI_STATUS EfivarfsVariableStore::replaceFile(const std::string& fileName, const StoredVariable& variable) {
  std::string temporary = (directory_ / kTemporaryPattern).string();
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return EFI_DEVICE_ERROR;
  const bool written = ::fchmod(fd, 0644) == 0 &&
                       writeAll(fd, encodeEfivarfsContents(variable.attributes, variable.data)) &&
                       ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), (directory_ / fileName).c_str()) != 0) {
    ::unlink(temporary.c_str());
    return EFI_DEVICE_ERROR;
  }
  syncDirectory();
  return EFI_SUCCESS;
}

bool EfivarfsVariableStore::removeFile(const std::string& fileName) {
  if (::unlink((directory_ / fileName).c_str()) != 0 && errno != ENOENT) return false;
  syncDirectory();
  return true;
}

// Makes the rename or unlink itself durable.
void EfivarfsVariableStore::syncDirectory() const {
  int fd = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace qx::host
