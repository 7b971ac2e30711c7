// Pipes: one handle on a USB device interface each. A control pipe opens
// the interface's device path and carries device I/O control requests; a
// bulk pipe opens the path with a "\PIPEnn" suffix and carries reads or
// writes in one direction. Every request is overlapped and waited for with
// a bounded wait, and cancelled before the call returns when it did not end.
// Pipes report no errors of their own: they answer 0 and the channel that
// called them reports.
#pragma once

#include <bit>
#include <cstdint>
#include <string>

#include "platform/usb/codes.h"

namespace brevix::comm {

// Pipe identifiers, as the channel classes list them.
enum UsbPipeId : std::uint32_t {
  kControlPipeId = 0,
  kPdiusbd12ControlPipeId = 1,
  kBulkReadPipeId = 0x20,         // \PIPE00
  kBulkWritePipeId = 0x21,        // \PIPE01
  kPdiusbd12ReadPipeId = 0x22,    // \PIPE02
  kPdiusbd12WritePipeId = 0x23,   // \PIPE03
};

class C_UsbPipe {
 public:
  static constexpr std::uint32_t kChunkSize = 8192;
  static constexpr std::uint32_t kTimeoutMs = 5000;

  C_UsbPipe() = default;
  virtual ~C_UsbPipe();
  C_UsbPipe(const C_UsbPipe&) = delete;
  C_UsbPipe& operator=(const C_UsbPipe&) = delete;

  // Gives the pipe its name and access; 1, or 0 for an identifier that is
  // not this class's or while the pipe is open.
  virtual std::int32_t Bind(const std::string& devicePath, std::uint32_t pipeId) = 0;
  virtual std::int32_t Open();   // 1 when open (already or now)
  virtual std::int32_t Close();  // 1
  virtual std::int32_t IsOpen();
  // Device I/O control; 0 from every pipe but the control pipes.
  virtual std::int32_t Control(std::uint32_t ioControlCode, void* inBuffer, std::uint32_t inSize,
                               void* outBuffer, std::uint32_t outSize,
                               std::uint32_t* bytesReturned, void* reserved = nullptr);
  // Bulk transfers; 0 from every pipe but a bulk pipe of that direction.
  // `reserved` must be null.
  virtual std::int32_t Read(void* buffer, std::uint32_t length, std::uint32_t* transferred,
                            void* reserved = nullptr);
  virtual std::int32_t Write(const void* buffer, std::uint32_t length,
                             std::uint32_t* transferred, void* reserved = nullptr);
  virtual platform::usb::Handle GetHandle();
  // Moves `length` bytes in the pipe's direction in chunks of kChunkSize,
  // each waited for up to kTimeoutMs. A read that gets a short chunk ends
  // there successfully (the device had no more); a short write, a failed
  // or timed-out chunk fails it. *transferred: the bytes moved, also when
  // it fails.
  virtual std::int32_t Transfer(void* buffer, std::uint32_t length, std::uint32_t* transferred);

  const std::string& Name() const { return name; }
  std::uint32_t Access() const { return access; }

 protected:
  std::string name;
  platform::usb::Handle handle = platform::usb::INVALID_HANDLE_VALUE;
  std::uint32_t access = 0;
  std::uint32_t chunkSize = kChunkSize;
  std::uint32_t timeoutMs = kTimeoutMs;
};

class C_UsbControlPipe : public C_UsbPipe {
 public:
  // Control requests wait this long, whatever the pipe's time-out.
  static constexpr std::uint32_t kControlWaitMs = 5000;

  std::int32_t Bind(const std::string& devicePath, std::uint32_t pipeId) override;
  std::int32_t Control(std::uint32_t ioControlCode, void* inBuffer, std::uint32_t inSize,
                       void* outBuffer, std::uint32_t outSize, std::uint32_t* bytesReturned,
                       void* reserved = nullptr) override;

 protected:
  std::int32_t BindAs(const std::string& devicePath, std::uint32_t pipeId,
                      std::uint32_t ownId);
  // One request on an open pipe, waited for and then cancelled if still
  // running. 1 only when the request ended successfully.
  std::int32_t SendControl(std::uint32_t ioControlCode, const void* inBuffer,
                           std::uint32_t inSize, void* outBuffer, std::uint32_t outSize,
                           std::uint32_t* bytesReturned);
};

// The 16-byte block (on 32-bit builds) that replaces the caller's setup
// packet for the two PDIUSBD12 request codes. The data address is
// pointer-wide, so the block is 20 bytes on 64-bit builds; the order of
// the fields is the same.
#pragma pack(push, 1)
struct Pdiusbd12ControlBlock {
  std::uint32_t value;  // the packet's wValue, zero-extended
  std::uint32_t fixed;  // always kPdiusbd12BlockFixed; its meaning is the driver's
  const void* data;     // the data that follows the caller's setup packet
  std::uint32_t index;  // the packet's wIndex, zero-extended
};
#pragma pack(pop)
static_assert(sizeof(Pdiusbd12ControlBlock) == (sizeof(void*) == 4 ? 16 : 20));
static_assert(std::endian::native == std::endian::little, "the block's values are little-endian");

inline constexpr std::uint32_t kPdiusbd12BlockFixed = 6;
inline constexpr std::uint32_t kPdiusbd12RewrittenCodes[] = {0x8000200C, 0x80002010};

class C_UsbControlPDIUSBD12Pipe final : public C_UsbControlPipe {
 public:
  std::int32_t Bind(const std::string& devicePath, std::uint32_t pipeId) override;
  // The two rewritten codes need the caller's full 8-byte setup packet and
  // pass no output buffer; every other code goes through unchanged.
  std::int32_t Control(std::uint32_t ioControlCode, void* inBuffer, std::uint32_t inSize,
                       void* outBuffer, std::uint32_t outSize, std::uint32_t* bytesReturned,
                       void* reserved = nullptr) override;

  static bool IsRewrittenCode(std::uint32_t ioControlCode);
};

class C_UsbBulkPipe final : public C_UsbPipe {
 public:
  std::int32_t Bind(const std::string& devicePath, std::uint32_t pipeId) override;
  std::int32_t Read(void* buffer, std::uint32_t length, std::uint32_t* transferred,
                    void* reserved = nullptr) override;
  std::int32_t Write(const void* buffer, std::uint32_t length, std::uint32_t* transferred,
                     void* reserved = nullptr) override;
};

// Pipe kinds that no device of ours has: binding always refuses.
class C_UsbInterruptPipe final : public C_UsbPipe {
 public:
  std::int32_t Bind(const std::string&, std::uint32_t) override { return 0; }
};

class C_UsbIsochronousPipe final : public C_UsbPipe {
 public:
  std::int32_t Bind(const std::string&, std::uint32_t) override { return 0; }
};

}  // namespace brevix::comm
