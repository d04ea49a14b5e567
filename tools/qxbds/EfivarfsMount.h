#pragma once
// qxbds efivarfs: serves a store folder at a mount point with the kernel
// efivarfs's semantics (host/variables/EfivarfsView.h), through FUSE, until
// it is unmounted or the process is interrupted.

#include <filesystem>

namespace qx::tools {

// Returns the process exit status: 0 after a clean unmount, 1 when the store
// cannot be opened or the mount fails (the reason on stderr).
int serveEfivarfs(const std::filesystem::path& mountPoint, const std::filesystem::path& storeDirectory);

}  // namespace qx::tools
