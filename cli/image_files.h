// The files of qarm_flash as the chip commands see them: FILE to be
// burned or verified (read as it is, never changed; "-" the standard input,
// buffered first), and FILE to be written by a read, which appears only when
// it is whole ("-" the standard output, which gets the bytes only then).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/chip/chip_ops.h"
#include "platform/file.h"

namespace brevix::cli {

// "the standard input", "the standard output" for "-"; any other name with
// its control characters escaped as the modification log writes them.
std::string ShownName(const std::string& path, bool output = false);

// FILE's bytes for every programmer of a run: read in place through one
// descriptor of its own (a file replaced meanwhile does not change what is
// burned), or the standard input in a private temporary file that nothing
// else can open. Reads may come from several threads at once.
class ImageSource {
 public:
  // The opened file, or why it cannot be used (one line, for stderr).
  static std::unique_ptr<ImageSource> Open(const std::string& path, std::string& why);

  ~ImageSource();
  ImageSource(const ImageSource&) = delete;
  ImageSource& operator=(const ImageSource&) = delete;

  std::uint64_t Length() const { return m_length; }
  // Up to `length` bytes at `offset`: the count read (fewer at a file cut
  // short meanwhile).
  std::size_t Read(std::uint64_t offset, void* buffer, std::size_t length) const;

 private:
  ImageSource(platform::File file, int kept, std::uint64_t length)
      : m_file(std::move(file)), m_kept(kept), m_length(length) {}
  static std::unique_ptr<ImageSource> FromStandardInput(std::string& why);
  int Descriptor() const { return m_kept >= 0 ? m_kept : m_file.fd(); }

  platform::File m_file;  // FILE
  int m_kept = -1;        // or the standard input's private copy
  std::uint64_t m_length;
};

// The image as the chip commands read it.
class ImageFile final : public app::ChipImageLink {
 public:
  explicit ImageFile(const ImageSource& source) : m_source(source) {}

  bool ImageOpen() override { return true; }
  std::uint64_t WorkingLength() override { return m_source.Length(); }
  std::size_t ReadWorking(std::uint64_t offset, void* buffer, std::size_t length) override {
    return m_source.Read(offset, buffer, length);
  }
  std::string ChipImagePath() override { return ""; }
  void ReleaseChipImage() override {}
  bool OpenChipImage() override { return false; }
  bool EditModeOn() override { return false; }
  void LeaveEditMode() override {}

 private:
  const ImageSource& m_source;
};

// FILE that a read fills: the chip goes into a hidden temporary file with a
// short name in FILE's folder, which takes FILE's place (rename) only after
// every byte is on disk. A read that fails or is stopped leaves FILE as it
// was and no temporary file behind (a second Ctrl+C removes it too). A link
// to FILE stays a link: its target gets the bytes. For "-" the temporary
// file is in $TMPDIR, and the standard output gets its bytes once whole.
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
  // Syncs the temporary file and renames it to FILE, or copies it to the
  // standard output: true when FILE (or the output) is whole.
  bool OpenChipImage() override;
  bool EditModeOn() override { return false; }
  void LeaveEditMode() override {}

  const std::string& Target() const { return m_target; }

 private:
  ReadTarget(std::string target, std::string temporary, mode_t mode)
      : m_target(std::move(target)), m_temporary(std::move(temporary)), m_mode(mode) {}
  bool CopyToStandardOutput();

  std::string m_target;  // "" for the standard output
  std::string m_temporary;
  mode_t m_mode;
  bool m_committed = false;
};

// The permissions a new file gets under the process's umask.
mode_t NewFileMode();

}  // namespace brevix::cli
