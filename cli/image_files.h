// The files of qarm_flash as the chip commands see them: FILE to be
// burned or verified (read as it is, never changed), and FILE to be
// written by a read, which appears only when it is whole.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/chip/chip_ops.h"
#include "platform/file.h"

namespace brevix::cli {

// FILE to burn or verify, read in place through its own descriptor: a
// file replaced meanwhile does not change what is burned.
class ImageFile final : public app::ChipImageLink {
 public:
  // The opened file, or why it cannot be used (one line, for stderr).
  static std::unique_ptr<ImageFile> Open(const std::string& path, std::string& why);

  bool ImageOpen() override { return true; }
  std::uint64_t WorkingLength() override { return m_length; }
  std::size_t ReadWorking(std::uint64_t offset, void* buffer, std::size_t length) override;
  std::string ChipImagePath() override { return ""; }
  void ReleaseChipImage() override {}
  bool OpenChipImage() override { return false; }
  bool EditModeOn() override { return false; }
  void LeaveEditMode() override {}

 private:
  ImageFile(platform::File file, std::uint64_t length) : m_file(std::move(file)), m_length(length) {}

  platform::File m_file;
  std::uint64_t m_length;
};

// FILE that a read fills: the chip goes into a hidden temporary file in
// FILE's folder, which takes FILE's place (rename) only after every byte
// is on disk. A read that fails leaves FILE as it was and no temporary
// file behind. A link to FILE stays a link: its target gets the bytes.
class ReadTarget final : public app::ChipImageLink {
 public:
  // `mode`: the permissions of a new FILE (an existing one keeps its own).
  static std::unique_ptr<ReadTarget> Prepare(const std::string& path, mode_t mode, std::string& why);
  ~ReadTarget() override;

  bool ImageOpen() override { return false; }
  std::uint64_t WorkingLength() override { return 0; }
  std::size_t ReadWorking(std::uint64_t, void*, std::size_t) override { return 0; }
  std::string ChipImagePath() override { return m_temporary; }
  void ReleaseChipImage() override {}
  // Syncs the temporary file and renames it to FILE: true when FILE is whole.
  bool OpenChipImage() override;
  bool EditModeOn() override { return false; }
  void LeaveEditMode() override {}

  const std::string& Target() const { return m_target; }

 private:
  ReadTarget(std::string target, std::string temporary, mode_t mode)
      : m_target(std::move(target)), m_temporary(std::move(temporary)), m_mode(mode) {}

  std::string m_target;
  std::string m_temporary;
  mode_t m_mode;
  bool m_committed = false;
};

// The permissions a new file gets under the process's umask.
mode_t NewFileMode();

}  // namespace brevix::cli
