// What a programmer back end gives the library. Arguments arrive checked:
// counts are 0..8192 and pointers are valid.
#pragma once

#include <cstdint>
#include <memory>

namespace brevix::ostrave {

// One open programmer, from Open to Close.
class Session {
 public:
  virtual ~Session() = default;
  virtual bool selfTest() = 0;
  virtual bool setFlashInfo(int family, int size) = 0;
  virtual bool setWriteTime(int writeTime) = 0;
  virtual bool getFlashInfo(int& family, int& sizeCode) = 0;
  virtual bool initFlash() = 0;
  virtual bool program(std::uint32_t address, const std::uint8_t* data, int count,
                       int& written) = 0;
  virtual bool read(std::uint32_t address, std::uint8_t* out, int count, int& delivered) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Programmers attached now.
  virtual int count() = 0;
  // Null when programmer `index` cannot be opened.
  virtual std::unique_ptr<Session> open(int index) = 0;
};

}  // namespace brevix::ostrave
