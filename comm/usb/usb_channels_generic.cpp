/*
 * Carries raw transfers whose pipe is chosen by a header at the start of the caller's buffer. Read
 * and Write copy that header out, open the selected pipe if need be, and then either send a
 * control request or move bulk data. Both need an open channel and a buffer that holds at least
 * the whole header, and both report a failure and return the bytes moved.
 */
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "comm/core/channel_registry.h"
#include "comm/core/report.h"
#include "comm/core/string_table.h"
#include "comm/usb/usb_channels.h"
#include "comm/usb/usb_types.h"

namespace brevix::comm {

namespace {

GenericUsbTransferHeader HeaderOf(const void* buffer) {
  // The caller must have checked that the buffer holds all 20 header bytes.
  GenericUsbTransferHeader header;
  std::memcpy(&header, buffer, sizeof header);  // the caller's buffer may be unaligned
  return header;
}

// Opened on first use, as a pipe the class does not list may be.
C_UsbPipe* OpenPipe(CUsbComm& device, std::uint32_t pipeId) {
  C_UsbPipe* pipe = device.Pipe(pipeId);
  if (pipe == nullptr) return nullptr;
  if (pipe->IsOpen() == 0 && pipe->Open() == 0) return nullptr;
  return pipe;
}

CMiscComm* NewGenericUsb() { return new (std::nothrow) C_GenericUsb; }

const ChannelRegistration kGeneric3{kUsbTypeGeneric3, &NewGenericUsb};
const ChannelRegistration kGeneric4{kUsbTypeGeneric4, &NewGenericUsb};
const ChannelRegistration kGeneric8{kUsbTypeGeneric8, &NewGenericUsb};
const ChannelRegistration kGeneric9{kUsbTypeGeneric9, &NewGenericUsb};

}  // namespace

// The control pipe comes first. On a device without identifiers yet, that makes it the pipe of
// DevIoCtrl and of the interface handle. Open succeeds only if all the device's listed pipes open.
C_GenericUsb::C_GenericUsb() : CMiscUsbComm({kControlPipeId, kBulkReadPipeId, kBulkWritePipeId}) {}

std::uint32_t C_GenericUsb::Read(void* buffer, std::uint32_t length) {
  std::uint32_t received = 0;
  // The header is read whatever the selector, so a buffer shorter than it
  // would be read past its end.
  if (IsOpen() == 0 || buffer == nullptr || length < kGenericHeaderSize) {
    ReportOwnMessage(kMsgReadError);
    return 0;
  }
  const GenericUsbTransferHeader header = HeaderOf(buffer);
  C_UsbPipe* pipe = OpenPipe(*Device(), header.pipeSelector);
  if (pipe == nullptr) {
    ReportOwnMessage(kMsgReadError);
    return 0;
  }
  std::vector<std::uint8_t> work;
  try {
    // The reply goes to a separate buffer because the setup packet, which is the input of the
    // control request, lies in the caller's buffer that the reply will overwrite.
    work.resize(length);
  } catch (const std::bad_alloc&) {
    ReportOwnMessage(kMsgReadError);
    return 0;
  }
  // Stays 1 for a selector that matches neither branch, such as 0x21: nothing is transferred, and
  // 0 is returned without a report.
  std::int32_t result = 1;
  if (header.pipeSelector == kControlPipeId) {
    auto* setup = static_cast<std::uint8_t*>(buffer) + kGenericSetupOffset;
    result = pipe->Control(header.ioControlCode, setup, sizeof header.setupPacket, work.data(),
                           length, &received);
  } else if (header.pipeSelector == kBulkReadPipeId) {
    result = pipe->Read(work.data(), length, &received);
  }
  // Keeps the copy within both buffers, whatever count the pipe gave.
  received = std::min(received, length);
  // Runs after a failed transfer too, so bytes that did arrive are delivered and counted along
  // with the report.
  std::memcpy(buffer, work.data(), received);
  if (result == 0) ReportOwnMessage(kMsgReadError);
  return received;
}

std::uint32_t C_GenericUsb::Write(const void* buffer, std::uint32_t length, std::uint32_t) {
  std::uint32_t sent = 0;
  if (length < kGenericHeaderSize || IsOpen() == 0 || buffer == nullptr) {
    ReportOwnMessage(kMsgWriteError);
    return 0;
  }
  const GenericUsbTransferHeader header = HeaderOf(buffer);
  C_UsbPipe* pipe = OpenPipe(*Device(), header.pipeSelector);
  if (pipe == nullptr) {
    ReportOwnMessage(kMsgWriteError);
    return 0;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::int32_t result = 1;
  if (header.pipeSelector == kControlPipeId) {
    // The setup packet and the data after it go out as the request's input;
    // a control request only reads its input.
    auto* input = const_cast<std::uint8_t*>(bytes + kGenericSetupOffset);
    result = pipe->Control(header.ioControlCode, input, length - kGenericSetupOffset, nullptr, 0,
                           nullptr);
    // No byte count is requested from the control pipe, so it is derived. With length 28 the
    // request takes 28 - 12 = 16 bytes, 8 of setup and 8 of data, and 28 - 20 = 8 is returned.
    if (result != 0) sent = length - kGenericHeaderSize;
  } else if (header.pipeSelector == kBulkWritePipeId) {
    // Bulk data starts after the whole header; a buffer of exactly 20 bytes gives a write of
    // length 0.
    result = pipe->Write(bytes + kGenericHeaderSize, length - kGenericHeaderSize, &sent);
  }
  if (result == 0) ReportOwnMessage(kMsgWriteError);
  return sent;
}

}  // namespace brevix::comm
