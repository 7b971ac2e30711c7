// Shared pieces of the USB tests: a scripted virtual device, the class map
// setting pointed at a file of the test's own, and temporary folders.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/usb/guid.h"
#include "platform/usb/request.h"
#include "platform/usb/virtual_device.h"
#include "tests/support/scoped_env.h"

namespace brevix::platform::usb::test {

inline Guid guidOf(const char* text) { return *Guid::parse(text); }

// A device that records every request and answers each with the next
// scripted answer; without one left, it keeps the request pending.
class ScriptedDevice final : public VirtualDevice {
 public:
  struct Answer {
    std::vector<std::uint8_t> data;  // copied into the output (IN)
    std::uint32_t count = 0;         // bytes reported; for IN at most data's
    std::uint32_t error = ERROR_SUCCESS;
  };

  void answer(Answer next) {
    std::lock_guard guard(mutex_);
    answers_.push_back(std::move(next));
  }
  // Answers an IN request with `data`, all of it counted.
  void answerData(std::vector<std::uint8_t> data) {
    const auto count = static_cast<std::uint32_t>(data.size());
    answer({std::move(data), count, ERROR_SUCCESS});
  }
  void refusePipe(int pipe) { refused_ = pipe; }

  bool acceptOpen(int pipe) override { return pipe != refused_; }

  void submit(const std::shared_ptr<Request>& request) override {
    std::optional<Answer> next;
    {
      std::lock_guard guard(mutex_);
      seen_.push_back(request);
      if (!answers_.empty()) {
        next = std::move(answers_.front());
        answers_.pop_front();
      }
    }
    if (!next) return;  // left pending
    std::copy_n(next->data.begin(), std::min(next->data.size(), request->output().size()),
                request->output().begin());
    request->complete(next->count, next->error);
  }

  std::vector<std::shared_ptr<Request>> seen() {
    std::lock_guard guard(mutex_);
    return seen_;
  }
  std::shared_ptr<Request> last() {
    std::lock_guard guard(mutex_);
    return seen_.empty() ? nullptr : seen_.back();
  }

 private:
  std::mutex mutex_;
  std::deque<Answer> answers_;
  std::vector<std::shared_ptr<Request>> seen_;
  int refused_ = -100;
};

// A folder that disappears with the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brevix-usb-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  void write(const std::filesystem::path& relative, const std::string& text) const {
    std::filesystem::create_directories((path_ / relative).parent_path());
    std::ofstream(path_ / relative) << text;
  }

 private:
  std::filesystem::path path_;
};

// Points BREVIX_USB_MAP at `iniText` (or at no file) for the test's life.
class ScopedClassMap {
 public:
  explicit ScopedClassMap(const std::string& iniText) {
    dir_.write("usb.ini", iniText);
    variable_.set((dir_.path() / "usb.ini").c_str());
  }
  ScopedClassMap() = default;

 private:
  TempDir dir_;
  brevix::test::ScopedEnv variable_{"BREVIX_USB_MAP", (dir_.path() / "absent.ini").string()};
};

}  // namespace brevix::platform::usb::test
