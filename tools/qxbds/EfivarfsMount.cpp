#include "tools/qxbds/EfivarfsMount.h"

#define FUSE_USE_VERSION 31
#include <fuse.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/variables/EfivarfsVariableStore.h"
#include "host/variables/EfivarfsView.h"

namespace qx::tools {

namespace {

using host::EfivarfsView;

struct Mount {
  std::unique_ptr<EfivarfsView> view;
  struct timespec mountedAt {};
};

Mount& mount() { return *static_cast<Mount*>(fuse_get_context()->private_data); }

// Files live in the root only; "" for the root itself, nullopt for a path
// below a file.
std::optional<std::string_view> fileNameOf(const char* path) {
  std::string_view name(path);
  if (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (name.find('/') != std::string_view::npos) return std::nullopt;
  return name;
}

void fillAttributes(struct stat* attributes, mode_t mode, off_t size) {
  std::memset(attributes, 0, sizeof *attributes);
  attributes->st_mode = mode;
  attributes->st_nlink = S_ISDIR(mode) ? 2 : 1;
  attributes->st_size = size;
  attributes->st_uid = ::getuid();
  attributes->st_gid = ::getgid();
  attributes->st_atim = attributes->st_mtim = attributes->st_ctim = mount().mountedAt;
}

void* onInit(struct fuse_conn_info*, struct fuse_config* config) {
  // Every read and write reaches the view: a variable changes as a whole,
  // and the kernel must not serve or merge stale pages.
  config->direct_io = 1;
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  config->use_ino = 0;
  return fuse_get_context()->private_data;
}

int onGetattr(const char* path, struct stat* attributes, struct fuse_file_info*) {
  std::optional<std::string_view> name = fileNameOf(path);
  if (!name) return -ENOENT;
  if (name->empty()) {
    fillAttributes(attributes, S_IFDIR | 0755, 0);
    return 0;
  }
  std::vector<uint8_t> contents;
  if (int result = mount().view->read(*name, contents); result != 0) return result;
  fillAttributes(attributes, S_IFREG | 0644, static_cast<off_t>(contents.size()));
  return 0;
}

int onReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
              enum fuse_readdir_flags) {
  if (fileNameOf(path) != std::optional<std::string_view>("")) return -ENOTDIR;
  fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  for (const std::string& name : mount().view->fileNames()) {
    fill(buffer, name.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  }
  return 0;
}

int onOpen(const char* path, struct fuse_file_info* file) {
  std::optional<std::string_view> name = fileNameOf(path);
  if (!name || name->empty()) return -ENOENT;
  std::vector<uint8_t> contents;
  if (int result = mount().view->read(*name, contents); result != 0) return result;
  file->direct_io = 1;
  return 0;
}

int onCreate(const char* path, mode_t, struct fuse_file_info* file) {
  std::optional<std::string_view> name = fileNameOf(path);
  if (!name || name->empty()) return -EINVAL;
  if (int result = mount().view->create(*name); result != 0) return result;
  file->direct_io = 1;
  return 0;
}

int onRead(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info*) {
  std::optional<std::string_view> name = fileNameOf(path);
  if (!name) return -ENOENT;
  std::vector<uint8_t> contents;
  if (int result = mount().view->read(*name, contents); result != 0) return result;
  if (offset < 0 || static_cast<size_t>(offset) >= contents.size()) return 0;
  const size_t count = std::min(size, contents.size() - static_cast<size_t>(offset));
  std::memcpy(buffer, contents.data() + offset, count);
  return static_cast<int>(count);
}

// The offset is ignored, as efivarfs ignores it: each write is the variable.
int onWrite(const char* path, const char* buffer, size_t size, off_t, struct fuse_file_info*) {
  std::optional<std::string_view> name = fileNameOf(path);
  if (!name) return -ENOENT;
  return mount().view->write(*name, {reinterpret_cast<const uint8_t*>(buffer), size});
}

int onUnlink(const char* path) {
  std::optional<std::string_view> name = fileNameOf(path);
  if (!name) return -ENOENT;
  return mount().view->unlink(*name);
}

// Truncating, changing modes, owners or times changes no variable; the
// kernel lets them pass and so does this.
int onTruncate(const char* path, off_t, struct fuse_file_info*) {
  struct stat ignored {};
  return onGetattr(path, &ignored, nullptr);
}
int onChmod(const char* path, mode_t, struct fuse_file_info*) { return onTruncate(path, 0, nullptr); }
int onChown(const char* path, uid_t, gid_t, struct fuse_file_info*) { return onTruncate(path, 0, nullptr); }
int onUtimens(const char* path, const struct timespec*, struct fuse_file_info*) { return onTruncate(path, 0, nullptr); }

// The tools clear a variable's immutable flag before they write it; here no
// file is ever immutable.
int onIoctl(const char*, int command, void*, struct fuse_file_info*, unsigned int, void* data) {
  if (static_cast<unsigned int>(command) == FS_IOC_GETFLAGS) {
    // The flags are an int, whatever the command's encoded size says: the
    // kernel hands over 4 bytes.
    const int none = 0;
    std::memcpy(data, &none, sizeof none);
    return 0;
  }
  if (static_cast<unsigned int>(command) == FS_IOC_SETFLAGS) return 0;
  return -ENOTTY;
}

// What efivarfs has no operation for.
int onMkdir(const char*, mode_t) { return -EPERM; }
int onRename(const char*, const char*, unsigned int) { return -EPERM; }
int onLink(const char*, const char*) { return -EPERM; }

}  // namespace

int serveEfivarfs(const std::filesystem::path& mountPoint, const std::filesystem::path& storeFolder) {
  // The FUSE loop leaves the working directory; every path must stand on its own.
  std::error_code error;
  const std::filesystem::path storeDirectory = std::filesystem::absolute(storeFolder, error);
  if (error) {
    std::cerr << "qxbds: cannot use " << storeFolder.string() << ": " << error.message() << "\n";
    return 1;
  }
  Mount state;
  ::clock_gettime(CLOCK_REALTIME, &state.mountedAt);
  try {
    // A boot of the machine changes the folder behind the view's back; the
    // folder's modification time tells (every change is a rename or unlink).
    auto modified = std::make_shared<struct timespec>();
    auto readModified = [storeDirectory] {
      struct stat status {};
      ::stat(storeDirectory.c_str(), &status);
      return status.st_mtim;
    };
    state.view = std::make_unique<EfivarfsView>(
        [storeDirectory, modified, readModified] {
          *modified = readModified();
          return std::make_unique<host::EfivarfsVariableStore>(storeDirectory);
        },
        [modified, readModified] {
          const struct timespec now = readModified();
          return now.tv_sec != modified->tv_sec || now.tv_nsec != modified->tv_nsec;
        });
  } catch (const std::exception& error) {
    std::cerr << "qxbds: " << error.what() << "\n";
    return 1;
  }

  struct fuse_operations operations {};
  operations.init = onInit;
  operations.getattr = onGetattr;
  operations.readdir = onReaddir;
  operations.open = onOpen;
  operations.create = onCreate;
  operations.read = onRead;
  operations.write = onWrite;
  operations.unlink = onUnlink;
  operations.truncate = onTruncate;
  operations.chmod = onChmod;
  operations.chown = onChown;
  operations.utimens = onUtimens;
  operations.ioctl = onIoctl;
  operations.mkdir = onMkdir;
  operations.rename = onRename;
  operations.link = onLink;

  // Foreground and single-threaded: the view is not shared between threads.
  std::vector<std::string> arguments = {
      "qxbds", "-f", "-s", "-o", "fsname=qxbds,subtype=efivarfs", mountPoint.string()};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  const int status = fuse_main(static_cast<int>(argv.size()), argv.data(), &operations, &state);
  return status == 0 ? 0 : 1;
}

}  // namespace qx::tools
