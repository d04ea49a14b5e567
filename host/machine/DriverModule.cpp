#include "host/machine/DriverModule.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>

namespace qx::host {

std::string DriverModule::defaultPath() {
  if (const char* overridden = std::getenv("QXBDS_DRIVER"); overridden && *overridden) return overridden;
  return QXBDS_DRIVER_MODULE_PATH;
}

namespace {

std::string loaderError() {
  const char* reason = dlerror();
  return reason ? reason : "unknown reason";
}

}  // namespace

DriverModule::DriverModule(std::string path) : path_(std::move(path)) {
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  // The loader's reason names the file itself.
  if (!handle_) throw std::runtime_error("cannot load the driver module: " + loaderError());
  void* symbol = dlsym(handle_, "BdsDriverEntryPoint");
  if (!symbol) {
    std::string reason = loaderError();
    dlclose(handle_);
    handle_ = nullptr;
    throw std::runtime_error("the driver module " + path_ + " has no BdsDriverEntryPoint: " + reason);
  }
  entryPoint_ = reinterpret_cast<EntryPoint>(symbol);
}

DriverModule::~DriverModule() {
  if (handle_) dlclose(handle_);
}

void DriverModule::unload() {
  if (!handle_) return;
  dlclose(handle_);
  handle_ = nullptr;
  entryPoint_ = nullptr;
  // A module that holds unique symbols or is referenced elsewhere stays mapped,
  // and its globals would carry over into the next power-on.
  if (void* still = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
    dlclose(still);
    throw std::runtime_error("the driver module " + path_ + " stayed loaded after the power-on");
  }
}

}  // namespace qx::host
