#include "platform/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <system_error>

namespace platform {

std::string moduleFileName(std::string_view baseName) { return "lib" + std::string(baseName) + ".so"; }

std::string moduleBaseName(const std::filesystem::path& file) {
  std::string name = file.filename().string();
  if (name.size() > 3 && name.ends_with(".so")) name.resize(name.size() - 3);
  if (name.starts_with("lib")) name.erase(0, 3);
  return name;
}

std::filesystem::path modulePathOf(const void* addressInModule) {
  Dl_info info{};
  if (dladdr(addressInModule, &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  auto p = std::filesystem::weakly_canonical(std::filesystem::path(info.dli_fname), ec);
  if (ec) return std::filesystem::absolute(info.dli_fname, ec);
  return p;
}

ModuleHandle moduleHandleOf(const void* addressInModule) {
  Dl_info info{};
  if (dladdr(addressInModule, &info) == 0) return nullptr;
  return info.dli_fbase;
}

std::filesystem::path programFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

Module::Module(void* handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}

Module::~Module() {
  if (handle_) dlclose(handle_);
}

std::unique_ptr<Module> Module::load(const std::filesystem::path& file, std::string* error) {
  // An absolute path keeps the dynamic loader from searching anywhere else.
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(file, ec);
  void* handle = dlopen((ec ? file : absolute).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (error) {
      const char* why = dlerror();
      *error = why ? why : "unknown loader error";
    }
    return nullptr;
  }
  return std::unique_ptr<Module>(new Module(handle, ec ? file : absolute));
}

std::unique_ptr<Module> Module::load(const std::filesystem::path& file, std::string* error,
                                     std::uint32_t* errorCode) {
  auto module = load(file, error);
  if (!module && errorCode) {
    std::error_code ec;
    *errorCode = std::filesystem::is_regular_file(file, ec) ? kBadModuleFormat : kModuleNotFound;
  }
  return module;
}

std::unique_ptr<Module> Module::loaded(const std::string& fileName) {
  void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!handle) return nullptr;
  return std::unique_ptr<Module>(new Module(handle, fileName));
}

void* Module::symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace platform
