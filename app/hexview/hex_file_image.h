// The file buffer's image, as the hex view reads and edits it.
#pragma once

#include "app/image/file_buffer.h"
#include "app/hexview/hex_image.h"

namespace brevix::app {

class HexFileImage final : public HexImage {
 public:
  explicit HexFileImage(ImageFiles& files) : m_files(files) {}

  bool IsOpen() const override { return m_files.IsOpen(); }
  std::uint64_t WorkingLength() const override { return m_files.WorkingLength(); }
  std::uint64_t SourceLength() override { return m_files.SourceLength(); }
  std::size_t ReadWorking(std::uint64_t offset, void* buffer, std::size_t length) override {
    return m_files.ReadWorking(offset, buffer, length);
  }
  std::size_t ReadSource(std::uint64_t offset, void* buffer, std::size_t length) override {
    return m_files.ReadSource(offset, buffer, length);
  }
  bool WriteWorking(std::uint64_t offset, const void* data, std::size_t length) override {
    return m_files.WriteWorking(offset, data, length);
  }

 private:
  ImageFiles& m_files;
};

}  // namespace brevix::app
