// qxbds-images: writes the images of a machine description as PE32+ files,
// NAME.efi for every entry of its "images" section, so that they can be put
// on disk images made with the standard tools (the default machine's disk is
// made this way at build time).

#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "host/machine/DescriptionNode.h"
#include "host/machine/ImageFile.h"
#include "host/machine/MachineDescription.h"

namespace {

int writeImages(const std::string& machineFile, const std::filesystem::path& outputDirectory) {
  using namespace qx::host;
  try {
    const MachineDescription description = loadMachineDescription(machineFile);
    std::filesystem::create_directories(outputDirectory);
    for (const auto& [name, image] : description.images) {
      const std::filesystem::path file = outputDirectory / (name + ".efi");
      const std::vector<uint8_t> bytes = buildImageFile(image);
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      out.close();
      if (!out) {
        std::cerr << "qxbds-images: cannot write " << file.string() << "\n";
        return 1;
      }
    }
    return 0;
  } catch (const DescriptionError& error) {
    std::cerr << "qxbds-images: bad machine description: " << error.what() << "\n";
  } catch (const std::exception& error) {
    std::cerr << "qxbds-images: " << error.what() << "\n";
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"qxbds-images: write the images of a machine description as NAME.efi files"};
  std::string machineFile;
  std::string outputDirectory;
  app.add_option("machine", machineFile, "Machine description (JSON)")->required()->check(CLI::ExistingFile);
  app.add_option("directory", outputDirectory, "Where the files go (created when missing)")->required();
  CLI11_PARSE(app, argc, argv);
  return writeImages(machineFile, outputDirectory);
}
