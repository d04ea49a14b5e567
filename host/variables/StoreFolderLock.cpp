/*
 * Locks a store folder with flock on a file inside it and shares that lock among the objects of
 * one process. The constructor, under gHeldMutex, looks the folder up in a map of weak pointers
 * and either joins a live entry or opens and locks the file itself. The descriptor closes when its
 * last sharer goes.
 */
#include "host/variables/StoreFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace qx::host {

struct StoreFolderLock::Held {
  int fd = -1;
  pid_t owner = ::getpid();  // a forked child inherits the list, not the right to the lock
  ~Held() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

using FolderKey = std::pair<dev_t, ino_t>;

std::mutex gHeldMutex;
// The locks this process holds, by folder; an entry lives while a lock uses it.
std::map<FolderKey, std::weak_ptr<StoreFolderLock::Held>>& heldLocks() {
  static std::map<FolderKey, std::weak_ptr<StoreFolderLock::Held>> held;
  return held;
}

}  // namespace

StoreFolderLock::StoreFolderLock(const std::filesystem::path& folder) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) {
    throw std::runtime_error("cannot lock the variable store " + folder.string() + ": " + std::strerror(errno));
  }
  // Device and inode identify the folder, so two different paths to it find the same entry.
  const FolderKey key{status.st_dev, status.st_ino};
  std::lock_guard<std::mutex> guard(gHeldMutex);
  // flock conflicts between separate opens even within one process, so a second store must share
  // the descriptor. A forked child fails the owner test and has to take the lock itself.
  if (std::shared_ptr<Held> existing = heldLocks()[key].lock(); existing && existing->owner == ::getpid()) {
    held_ = std::move(existing);
    return;
  }
  auto held = std::make_shared<Held>();
  const std::filesystem::path path = folder / kFileName;
  held->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (held->fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    held->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (held->fd < 0) return;
  }
  if (held->fd < 0) {
    throw std::runtime_error("cannot lock the variable store " + folder.string() + ": " + std::strerror(errno));
  }
  // LOCK_NB makes a busy folder fail at once instead of waiting with gHeldMutex held.
  if (::flock(held->fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      throw std::runtime_error("the variable store " + folder.string() +
                               " is in use by another qxbds run; try again once it has ended");
    }
    throw std::runtime_error("cannot lock the variable store " + folder.string() + ": " + std::strerror(errno));
  }
  heldLocks()[key] = held;
  held_ = std::move(held);
}

StoreFolderLock::~StoreFolderLock() {
  std::lock_guard<std::mutex> guard(gHeldMutex);
  // Released before the sweep; as a member it would otherwise outlive it, and its entry would not
  // yet have expired.
  held_.reset();
  std::erase_if(heldLocks(), [](const auto& entry) { return entry.second.expired(); });
}

}  // namespace qx::host
