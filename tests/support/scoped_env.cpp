#include "tests/support/scoped_env.h"

#include <cstdlib>

namespace brevix::test {

std::optional<std::string> envValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void putEnv(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)), saved_(envValue(name_)) {
  set(value);
}

ScopedEnv::~ScopedEnv() { putEnv(name_, saved_); }

void ScopedEnv::set(const char* value) const {
  putEnv(name_, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
}

}  // namespace brevix::test
