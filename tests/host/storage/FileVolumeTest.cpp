/*
 * Drives a FileVolume through the UEFI file protocol's function pointers, as a boot loader would.
 * The parameterised fixture offers the same three files once from a real folder and once from
 * memory and opens the root, so both sources have to give the same answers. Further handles come
 * from Open on a handle already held, and a read moves the position that the next call on that
 * handle starts from. The plain tests at the end cover what belongs to one source alone: links in
 * a folder, and clashing paths among files added to memory.
 */
#include "host/storage/FileVolume.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/common/Ucs2Text.h"
#include "host/storage/FolderVolumeSource.h"
#include "host/storage/MemoryVolumeSource.h"

namespace qx::host {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// A folder on the host: \EFI\BOOT\BOOTX64.EFI, \EFI\qx\loader.efi, \readme.txt,
// and links that stay inside or lead out of it.
class FolderVolume {
 public:
  // The process id keeps parallel test processes apart and the counter keeps the fixtures within
  // one process apart, so each object starts with a folder of its own. The outside folder is a
  // sibling of the root, not a child, so a link to it really leaves the volume.
  FolderVolume() {
    root_ =
        fs::temp_directory_path() / ("qxbds-volume-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    outside_ = root_.string() + "-outside";
    fs::create_directories(root_ / "EFI" / "BOOT");
    fs::create_directories(root_ / "EFI" / "qx");
    fs::create_directories(outside_);
    write(root_ / "EFI" / "BOOT" / "BOOTX64.EFI", "MZ default loader");
    write(root_ / "EFI" / "qx" / "loader.efi", "MZ qx loader");
    write(root_ / "readme.txt", "hello");
    write(outside_ / "secret.txt", "not yours");
    fs::create_symlink(root_ / "readme.txt", root_ / "inside-link.txt");
    fs::create_symlink(outside_ / "secret.txt", root_ / "escape.txt");
    fs::create_directory_symlink(outside_, root_ / "escape-dir");
  }
  // The error_code overloads keep a failed removal from throwing out of a destructor, which would
  // end the process. remove_all deletes a link itself and does not follow it.
  ~FolderVolume() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    fs::remove_all(outside_, ignored);
  }
  const fs::path& root() const { return root_; }

 private:
  // The temporary stream is closed at the end of the statement, so the contents are on file before
  // a volume reads them.
  static void write(const fs::path& path, std::string_view text) { std::ofstream(path) << text; }
  static inline int counter_ = 0;
  fs::path root_;
  fs::path outside_;
};

// The same tests run over a folder and over files in memory.
class FileVolumeTest : public ::testing::TestWithParam<bool> {
 protected:
  // EXPECT is used because a fatal ASSERT returns from its function, which a constructor does not
  // allow. If OpenVolume failed, root_ would stay null and the tests would crash on it.
  FileVolumeTest() {
    std::unique_ptr<VolumeSource> source;
    if (GetParam()) {
      source = std::make_unique<FolderVolumeSource>(folder_.root());
    } else {
      auto memory = std::make_unique<MemoryVolumeSource>();
      memory->addFile(u"\\EFI\\BOOT\\BOOTX64.EFI", bytesOf("MZ default loader"));
      memory->addFile(u"\\EFI\\qx\\loader.efi", bytesOf("MZ qx loader"));
      memory->addFile(u"\\readme.txt", bytesOf("hello"));
      source = std::move(memory);
    }
    volume_ = std::make_unique<FileVolume>(std::move(source), u"ESP", 0x100000);
    EXPECT_EQ(volume_->protocol()->OpenVolume(volume_->protocol(), &root_), EFI_SUCCESS);
  }

  EFI_STATUS open(const std::u16string& name, EFI_FILE_PROTOCOL** file, UINT64 mode = EFI_FILE_MODE_READ) {
    return root_->Open(root_, file, name.c_str(), mode, 0);
  }

  // Reads once, at most 64 bytes, from the current position, and leaves the position behind what
  // was read. Read writes the real count back into size, 17 for "MZ default loader", and the
  // string is cut to that.
  std::string readAll(EFI_FILE_PROTOCOL* file) {
    std::string text(64, '\0');
    UINTN size = text.size();
    EXPECT_EQ(file->Read(file, &size, text.data()), EFI_SUCCESS);
    text.resize(size);
    return text;
  }

  // Declared before volume_ and so destroyed after it: the volume is gone before its folder is
  // deleted.
  FolderVolume folder_;
  std::unique_ptr<FileVolume> volume_;
  EFI_FILE_PROTOCOL* root_ = nullptr;
};

TEST_P(FileVolumeTest, OpensPathsWithoutRegardToCaseAndReads) {
  EFI_FILE_PROTOCOL* file = nullptr;
  ASSERT_EQ(open(u"\\efi\\boot\\bootx64.efi", &file), EFI_SUCCESS);
  EXPECT_EQ(readAll(file), "MZ default loader");
  UINT64 position = 0;
  EXPECT_EQ(file->GetPosition(file, &position), EFI_SUCCESS);
  // The 17 characters of "MZ default loader" have moved the position to the end of the file.
  EXPECT_EQ(position, 17u);
  UINTN size = 8;
  char buffer[8];
  EXPECT_EQ(file->Read(file, &size, buffer), EFI_SUCCESS);  // at the end: nothing, no error
  EXPECT_EQ(size, 0u);
  // Offset 3 skips "MZ ", so the next seven bytes spell "default".
  EXPECT_EQ(file->SetPosition(file, 3), EFI_SUCCESS);
  size = 7;
  EXPECT_EQ(file->Read(file, &size, buffer), EFI_SUCCESS);
  EXPECT_EQ(std::string(buffer, size), "default");
  // Seeking beyond the end succeeds and the read after it fails, unlike a read exactly at the end,
  // which gives zero bytes and success.
  EXPECT_EQ(file->SetPosition(file, 100), EFI_SUCCESS);
  EXPECT_EQ(file->Read(file, &size, buffer), EFI_DEVICE_ERROR);
  // All ones is UEFI's request for the end of the file, so the position reads back as 17 and not
  // as the value passed.
  EXPECT_EQ(file->SetPosition(file, ~0ull), EFI_SUCCESS);
  EXPECT_EQ(file->GetPosition(file, &position), EFI_SUCCESS);
  EXPECT_EQ(position, 17u);

  // Relative to a directory, and to a file's own directory.
  EFI_FILE_PROTOCOL* efi = nullptr;
  ASSERT_EQ(open(u"EFI", &efi), EFI_SUCCESS);
  EFI_FILE_PROTOCOL* loader = nullptr;
  ASSERT_EQ(efi->Open(efi, &loader, u"QX\\LOADER.EFI", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  EXPECT_EQ(readAll(loader), "MZ qx loader");
  EFI_FILE_PROTOCOL* sibling = nullptr;
  // The target exists, but a path that starts by climbing is refused as malformed, even where it
  // would stay inside the volume.
  ASSERT_EQ(file->Open(file, &sibling, u"..\\qx\\loader.efi", EFI_FILE_MODE_READ, 0), EFI_INVALID_PARAMETER);
  ASSERT_EQ(loader->Open(loader, &sibling, u"\\readme.txt", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  EXPECT_EQ(readAll(sibling), "hello");

  for (EFI_FILE_PROTOCOL* handle : {file, efi, loader, sibling}) EXPECT_EQ(handle->Close(handle), EFI_SUCCESS);
  EXPECT_EQ(volume_->openFileCount(), 1u);  // the root
  // A closed handle refuses every call.
  EXPECT_EQ(file->Read(file, &size, buffer), EFI_INVALID_PARAMETER);
}

TEST_P(FileVolumeTest, RefusesWritesMissingFilesAndBadNames) {
  EFI_FILE_PROTOCOL* file = nullptr;
  EXPECT_EQ(open(u"\\EFI\\BOOT\\missing.efi", &file), EFI_NOT_FOUND);
  // A file in the place of a directory counts as a missing path, not as a bad name.
  EXPECT_EQ(open(u"\\readme.txt\\x", &file), EFI_NOT_FOUND);
  EXPECT_EQ(open(u"\\..\\etc\\passwd", &file), EFI_INVALID_PARAMETER);
  EXPECT_EQ(open(u"\\readme.txt", &file, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE), EFI_WRITE_PROTECTED);
  EXPECT_EQ(open(u"\\new.txt", &file, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE),
            EFI_WRITE_PROTECTED);
  // UEFI has no write-only mode, so this is an invalid argument, whereas the valid read-write
  // modes above fail only because the volume is read-only.
  EXPECT_EQ(open(u"\\readme.txt", &file, EFI_FILE_MODE_WRITE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(root_->Open(root_, nullptr, u"\\readme.txt", EFI_FILE_MODE_READ, 0), EFI_INVALID_PARAMETER);

  ASSERT_EQ(open(u"\\readme.txt", &file), EFI_SUCCESS);
  UINTN size = 5;
  char text[] = "world";
  EXPECT_EQ(file->Write(file, &size, text), EFI_WRITE_PROTECTED);
  // Write reports how many bytes it took, so the 5 passed in must come back as 0.
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(root_->Write(root_, &size, text), EFI_UNSUPPORTED);
  EXPECT_EQ(file->SetInfo(file, &gEfiFileInfoGuid, 0, nullptr), EFI_WRITE_PROTECTED);
  EXPECT_EQ(file->Delete(file), EFI_WARN_DELETE_FAILURE);  // and the handle is closed
  // Delete closes its handle even when the file stays, so a new one is needed. Reading "hello"
  // through it shows that neither the write nor the delete had any effect.
  ASSERT_EQ(open(u"\\readme.txt", &file), EFI_SUCCESS);
  EXPECT_EQ(readAll(file), "hello");
}

TEST_P(FileVolumeTest, InfoAndDirectoryListing) {
  EFI_FILE_PROTOCOL* file = nullptr;
  ASSERT_EQ(open(u"\\EFI\\qx\\loader.efi", &file), EFI_SUCCESS);
  // The usual UEFI two-step: a call with size 0 fails but reports the size needed, and the second
  // call brings a buffer of that size.
  UINTN size = 0;
  EXPECT_EQ(file->GetInfo(file, &gEfiFileInfoGuid, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  // The name follows the fixed part directly. sizeof counts the terminator too: 11 characters of 2
  // bytes make 22.
  EXPECT_EQ(size, SIZE_OF_EFI_FILE_INFO + sizeof(u"loader.efi"));
  std::vector<uint8_t> buffer(size);
  ASSERT_EQ(file->GetInfo(file, &gEfiFileInfoGuid, &size, buffer.data()), EFI_SUCCESS);
  EFI_FILE_INFO info;
  std::memcpy(&info, buffer.data(), SIZE_OF_EFI_FILE_INFO);
  EXPECT_EQ(info.Size, buffer.size());
  EXPECT_EQ(info.FileSize, 12u);
  EXPECT_EQ(info.Attribute & EFI_FILE_DIRECTORY, 0u);
  EXPECT_NE(info.Attribute & EFI_FILE_READ_ONLY, 0u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer.data() + SIZE_OF_EFI_FILE_INFO)), u"loader.efi");

  size = 0;
  EXPECT_EQ(root_->GetInfo(root_, &gEfiFileSystemInfoGuid, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  buffer.assign(size, 0);
  ASSERT_EQ(root_->GetInfo(root_, &gEfiFileSystemInfoGuid, &size, buffer.data()), EFI_SUCCESS);
  EFI_FILE_SYSTEM_INFO fsInfo;
  std::memcpy(&fsInfo, buffer.data(), SIZE_OF_EFI_FILE_SYSTEM_INFO);
  EXPECT_TRUE(fsInfo.ReadOnly);
  EXPECT_EQ(fsInfo.VolumeSize, 0x100000u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer.data() + SIZE_OF_EFI_FILE_SYSTEM_INFO)), u"ESP");
  char16_t label[8];
  // Sizes are in bytes, not characters: 16 here, of which "ESP" with its terminator needs 8.
  size = sizeof label;
  ASSERT_EQ(root_->GetInfo(root_, &gEfiFileSystemVolumeLabelInfoIdGuid, &size, label), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(label), u"ESP");
  EXPECT_EQ(root_->GetInfo(root_, &gEfiSimpleFileSystemProtocolGuid, &size, label), EFI_UNSUPPORTED);

  // The root lists its entries, one EFI_FILE_INFO per Read, then size 0.
  std::vector<std::u16string> names;
  // The read with size 0 must report the size of the next entry without moving past it, or the
  // second read would skip one. With three entries in the folder that makes seven reads, the last
  // one ending the loop.
  for (;;) {
    size = 0;
    EFI_STATUS status = root_->Read(root_, &size, nullptr);
    if (status == EFI_SUCCESS && size == 0) break;
    ASSERT_EQ(status, EFI_BUFFER_TOO_SMALL);
    buffer.assign(size, 0);
    ASSERT_EQ(root_->Read(root_, &size, buffer.data()), EFI_SUCCESS);
    names.emplace_back(reinterpret_cast<const char16_t*>(buffer.data() + SIZE_OF_EFI_FILE_INFO));
  }
  // The comparison includes the order. The two links that lead out of the folder must not be
  // listed, while the one that stays inside appears under its own name.
  const std::vector<std::u16string> expected =
      GetParam() ? std::vector<std::u16string>{u"EFI", u"inside-link.txt", u"readme.txt"}
                 : std::vector<std::u16string>{u"EFI", u"readme.txt"};
  EXPECT_EQ(names, expected);
  // A directory accepts only position 0, which restarts the listing, and cannot report where it
  // stands.
  EXPECT_EQ(root_->SetPosition(root_, 1), EFI_UNSUPPORTED);
  EXPECT_EQ(root_->SetPosition(root_, 0), EFI_SUCCESS);
  UINT64 position;
  EXPECT_EQ(root_->GetPosition(root_, &position), EFI_UNSUPPORTED);
}

INSTANTIATE_TEST_SUITE_P(FolderAndMemory, FileVolumeTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Folder" : "Memory"; });

TEST(FolderVolumeTest, LinksCountOnlyInsideTheFolder) {
  FolderVolume folder;
  FileVolume volume(std::make_unique<FolderVolumeSource>(folder.root()), u"", 0);
  EFI_FILE_PROTOCOL* root = nullptr;
  ASSERT_EQ(volume.protocol()->OpenVolume(volume.protocol(), &root), EFI_SUCCESS);
  EFI_FILE_PROTOCOL* file = nullptr;
  EXPECT_EQ(root->Open(root, &file, u"\\inside-link.txt", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  EXPECT_EQ(root->Open(root, &file, u"\\escape.txt", EFI_FILE_MODE_READ, 0), EFI_NOT_FOUND);
  // Here the way out is a directory in the middle of the path, while the last component is an
  // ordinary file.
  EXPECT_EQ(root->Open(root, &file, u"\\escape-dir\\secret.txt", EFI_FILE_MODE_READ, 0), EFI_NOT_FOUND);
  EXPECT_THROW(FolderVolumeSource(folder.root() / "readme.txt"), std::runtime_error);
}

TEST(MemoryVolumeTest, RefusesPathsThatAreNoFiles) {
  MemoryVolumeSource source;
  source.addFile(u"\\EFI\\a.efi", {});
  // Adding \EFI\a.efi made EFI a directory and a.efi a file, so neither can now take the other
  // role: a.efi cannot hold b, and EFI cannot be a file.
  EXPECT_THROW(source.addFile(u"\\EFI\\a.efi\\b", {}), std::invalid_argument);
  EXPECT_THROW(source.addFile(u"\\EFI", {}), std::invalid_argument);
  EXPECT_THROW(source.addFile(u"\\", {}), std::invalid_argument);
  EXPECT_THROW(source.addFile(u"\\..\\x", {}), std::invalid_argument);
  source.addFile(u"\\efi\\A.EFI", {1});  // the same file in another case
  // The second addFile replaced the empty contents instead of adding a second entry, and the file
  // is still found under its first spelling.
  EXPECT_EQ(source.read({u"EFI", u"a.efi"}), std::vector<uint8_t>{1});
}

}  // namespace
}  // namespace qx::host
