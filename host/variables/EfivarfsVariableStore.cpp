#include "host/variables/EfivarfsVariableStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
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
const std::string kTemporaryPattern = std::string(EfivarfsVariableStore::kTemporaryPrefix) + "XXXXXX";

bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

std::string systemError() { return std::strerror(errno); }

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

// The whole file, at most `limit` bytes of it; nullopt with `why` set when
// it cannot be opened or read, or is larger than the limit.
std::optional<std::vector<uint8_t>> readFile(const fs::path& path, size_t limit, std::string& why) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    why = systemError();
    return std::nullopt;
  }
  std::vector<uint8_t> contents;
  uint8_t chunk[4096];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      why = systemError();
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    // The bytes actually read count, not a size listed before.
    if (contents.size() + static_cast<size_t>(got) > limit) {
      why = "larger than the store's capacity";
      ::close(fd);
      return std::nullopt;
    }
    contents.insert(contents.end(), chunk, chunk + got);
  }
  ::close(fd);
  return contents;
}

const fs::path& createdDirectory(const fs::path& directory) {
  std::error_code error;
  fs::create_directories(directory, error);
  if (error || !fs::is_directory(directory)) {
    throw std::runtime_error("cannot use " + directory.string() +
                             " as a variable store: " + (error ? error.message() : "not a directory"));
  }
  return directory;
}

}  // namespace

EfivarfsVariableStore::EfivarfsVariableStore(fs::path directory, size_t capacityBytes)
    : VariableStore(capacityBytes), directory_(std::move(directory)), lock_(createdDirectory(directory_)) {
  load();
}

std::string EfivarfsVariableStore::describe(const std::string& fileName) const {
  return (directory_ / fileName).string();
}

void EfivarfsVariableStore::load() {
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  for (fs::directory_iterator it(directory_, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(*it);
  }
  if (error) {
    throw std::runtime_error("cannot list the variable store " + directory_.string() + ": " + error.message());
  }
  std::sort(entries.begin(), entries.end());

  for (const fs::directory_entry& entry : entries) {
    const std::string fileName = entry.path().filename().string();
    auto skip = [&](const std::string& why) { warnings_.push_back(describe(fileName) + ": skipped, " + why); };
    if (fileName == StoreFolderLock::kFileName) continue;
    if (fileName == kSeedMarkName) {
      interruptedSeed_ = true;
      continue;
    }
    // Only this store writes such files, and only while it holds the lock:
    // one that is here now was left by a run that was killed mid-write.
    if (startsWith(fileName, kTemporaryPrefix)) {
      if (::unlink(entry.path().c_str()) != 0 && errno != ENOENT) {
        skip("left by an interrupted write and cannot be removed: " + systemError());
      }
      continue;
    }
    if (entry.is_symlink() || !entry.is_regular_file()) {
      skip("not a regular file");
      continue;
    }
    std::optional<VariableId> id = parseEfivarfsFileName(fileName);
    if (!id) {
      skip("not named Name-GUID");
      continue;
    }
    // A file that cannot be read now is still the variable: the firmware
    // must not take it for absent and drop it from the boot order for good.
    std::string why;
    std::optional<std::vector<uint8_t>> contents = readFile(entry.path(), capacityBytes(), why);
    if (!contents) {
      if (table_.find(id->name, id->guid) != nullptr) {
        skip("the same variable as " + fileNames_[*id]);
        continue;
      }
      warnings_.push_back(describe(fileName) + ": cannot be read (" + why +
                          "); kept, and the firmware gets EFI_DEVICE_ERROR for it");
      fileNames_[*id] = fileName;
      StoredVariable unreadable{id->name, id->guid, 0, {}};
      unreadable.unreadable = true;
      table_.put(std::move(unreadable));
      continue;
    }
    std::optional<EfivarfsContents> decoded = decodeEfivarfsContents(*contents, why);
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
  // A store loaded beyond its capacity could take no write at all; the user
  // must hear of it now, not find every change of the boot refused.
  if (usedBytes() > capacityBytes()) {
    throw std::runtime_error("the variable store " + directory_.string() + " holds " + std::to_string(usedBytes()) +
                             " bytes of variables, more than the " + std::to_string(capacityBytes()) +
                             " bytes it can hold (docs/nvram.md); remove some variables to boot it");
  }
}

EFI_STATUS EfivarfsVariableStore::persistWrite(const StoredVariable& variable) {
  std::optional<std::string> fileName = fileNameOf(variable, fileNames_);
  if (!fileName) {
    failure_ = "no file name can carry this variable's name";
    return EFI_INVALID_PARAMETER;
  }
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

std::optional<std::string> EfivarfsVariableStore::fileNameOf(const StoredVariable& variable, const FileNames& known) {
  auto it = known.find(variable.id());
  if (it != known.end()) return it->second;
  return efivarfsFileName(variable.name, variable.guid);
}

EFI_STATUS EfivarfsVariableStore::replaceFile(const std::string& fileName, const StoredVariable& variable) {
  std::string temporary = (directory_ / kTemporaryPattern).string();
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    failure_ = "cannot write " + describe(fileName) + ": " + systemError();
    return EFI_DEVICE_ERROR;
  }
  const bool written = ::fchmod(fd, 0644) == 0 &&
                       writeAll(fd, encodeEfivarfsContents(variable.attributes, variable.data)) && ::fsync(fd) == 0;
  std::string why = written ? std::string() : systemError();
  const bool closed = ::close(fd) == 0;
  if (written && !closed) why = systemError();
  if (why.empty()) reachedStep(PowerLoss::TemporaryFileWritten);
  if (why.empty() && ::rename(temporary.c_str(), (directory_ / fileName).c_str()) != 0) why = systemError();
  if (!why.empty()) {
    ::unlink(temporary.c_str());
    failure_ = "cannot write " + describe(fileName) + ": " + why;
    return EFI_DEVICE_ERROR;
  }
  reachedStep(PowerLoss::FileReplaced);
  syncDirectory();
  return EFI_SUCCESS;
}

bool EfivarfsVariableStore::removeFile(const std::string& fileName) {
  if (::unlink((directory_ / fileName).c_str()) != 0 && errno != ENOENT) {
    failure_ = "cannot remove " + describe(fileName) + ": " + systemError();
    return false;
  }
  reachedStep(PowerLoss::FileReplaced);
  syncDirectory();
  return true;
}

// The mark is durable before the first variable of the seed is written, and
// goes only once the last one is: a seed cut short is always recognised.
bool EfivarfsVariableStore::beginSeed() {
  const fs::path path = directory_ / kSeedMarkName;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0 || ::fsync(fd) != 0) {
    failure_ = "cannot write " + path.string() + ": " + systemError();
    if (fd >= 0) ::close(fd);
    return false;
  }
  ::close(fd);
  syncDirectory();
  return true;
}

void EfivarfsVariableStore::endSeed() {
  if (::unlink((directory_ / kSeedMarkName).c_str()) == 0 || errno == ENOENT) interruptedSeed_ = false;
  syncDirectory();
}

// Makes the rename or unlink itself durable.
void EfivarfsVariableStore::syncDirectory() const {
  int fd = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace qx::host
