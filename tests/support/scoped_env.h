// An environment variable set or unset for a while and put back as it was.
// For settings of the system (HOME, XDG_*, TZ, LANG) and of the platform
// layer; the simulator's settings have SimSettings (sim_settings.h).
#pragma once

#include <optional>
#include <string>

namespace brevix::test {

class ScopedEnv {
 public:
  // A null `value` unsets the variable.
  ScopedEnv(std::string name, const char* value);
  ScopedEnv(std::string name, const std::string& value) : ScopedEnv(std::move(name), value.c_str()) {}
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Another value meanwhile (null unsets); the first one is still put back.
  void set(const char* value) const;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// The variable's value now, or none.
std::optional<std::string> envValue(const std::string& name);
// Sets `name` to `value`, or unsets it for none.
void putEnv(const std::string& name, const std::optional<std::string>& value);

}  // namespace brevix::test
