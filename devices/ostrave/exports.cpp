// The exported functions: argument checks, then the open session.
// Nothing may throw out of them.
#include "devices/ostrave/ostrave.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "devices/ostrave/backend_report.h"
#include "devices/ostrave/device_library.h"

namespace {

using brevix::ostrave::ChipReport;
using brevix::ostrave::ProgrammerReport;
using brevix::ostrave::deviceLibrary;
using brevix::ostrave::Session;

template <typename Action>
int guarded(Action action) {
  try {
    return action();
  } catch (...) {
    return 0;
  }
}

bool validCount(int count) { return count >= 0 && count <= OSTRAVE_MAX_TRANSFER; }

// Copies `text` with its terminating zero, cut to `capacity`.
void copyText(const std::string& text, char* into, int capacity) {
  if (into == nullptr || capacity <= 0) return;
  std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity) - 1);
  std::memcpy(into, text.data(), n);
  into[n] = '\0';
}

}  // namespace

extern "C" {

int XB90T4Enum(void) {
  return guarded([] { return deviceLibrary().enumerate(); });
}

int XB90T4Open(int index) {
  try {
    return deviceLibrary().open(index);
  } catch (...) {
    return -1;
  }
}

int XB90T4UsbSelfTest(int handle) {
  return guarded([&] {
    return deviceLibrary().withSession(handle, [](Session& s) { return s.selfTest(); });
  });
}

int XB90T4Close(int handle) {
  return guarded([&] { return deviceLibrary().close(handle) ? 1 : 0; });
}

int XB90T4SetFlashInfo(int handle, int family, int size) {
  return guarded([&] {
    return deviceLibrary().withSession(handle,
                                       [&](Session& s) { return s.setFlashInfo(family, size); });
  });
}

int XB90T4SetWriteTime(int handle, int write_time) {
  return guarded([&] {
    return deviceLibrary().withSession(handle,
                                       [&](Session& s) { return s.setWriteTime(write_time); });
  });
}

int XB90T4GetFlashInfo(int handle, int* family, int* size_code) {
  if (family != nullptr) *family = 0;
  if (size_code != nullptr) *size_code = 0;
  if (family == nullptr || size_code == nullptr) return 0;
  return guarded([&] {
    return deviceLibrary().withSession(handle, [&](Session& s) {
      int f = 0;
      int code = 0;
      if (!s.getFlashInfo(f, code)) return false;
      *family = f;
      *size_code = code;
      return true;
    });
  });
}

int XB90T4InitFlash(int handle) {
  return guarded([&] {
    return deviceLibrary().withSession(handle, [](Session& s) { return s.initFlash(); });
  });
}

int XB90T4Program(int handle, const unsigned char* buffer, int count, unsigned int address,
                  int* written) {
  if (written == nullptr) return 0;
  *written = 0;
  if (buffer == nullptr || !validCount(count)) return 0;
  return guarded([&] {
    return deviceLibrary().withSession(handle, [&](Session& s) {
      int n = 0;
      if (!s.program(address, buffer, count, n)) return false;
      *written = n;
      return true;
    });
  });
}

int XB90T4Read(int handle, unsigned char* buffer, int count, unsigned int address,
               int* bytes_read) {
  if (bytes_read == nullptr) return 0;
  *bytes_read = 0;
  if (buffer == nullptr || !validCount(count)) return 0;
  return guarded([&] {
    return deviceLibrary().withSession(handle, [&](Session& s) {
      int n = 0;
      if (!s.read(address, buffer, count, n)) return false;
      *bytes_read = n;
      return true;
    });
  });
}

int XB90T4SetBP1(void) { return 1; }

int XB90T4GetLastError(int handle, char* text, int capacity) {
  copyText("", text, capacity);
  try {
    int code = OSTRAVE_ERROR_HANDLE;
    std::string why = "not an open handle";
    deviceLibrary().withSession(handle, [&](Session& s) {
      code = s.lastError().code;
      why = s.lastError().text;
      return true;
    });
    copyText(why, text, capacity);
    return code;
  } catch (...) {
    return OSTRAVE_ERROR_HANDLE;
  }
}

int XB90T4GetOpenError(char* text, int capacity) {
  copyText("", text, capacity);
  try {
    brevix::ostrave::LastError why = brevix::ostrave::openFindings();
    copyText(why.text, text, capacity);
    return why.code;
  } catch (...) {
    return OSTRAVE_ERROR_DEVICE;
  }
}

int XB90T4GetChipInfo(int handle, OstraveChipInfo* info) {
  if (info == nullptr || info->struct_size < sizeof(OstraveChipInfo)) return 0;
  std::uint32_t size = info->struct_size;
  std::memset(info, 0, sizeof(OstraveChipInfo));
  info->struct_size = size;
  return guarded([&] {
    return deviceLibrary().withSession(handle, [&](Session& s) {
      ChipReport report;
      if (!s.chipReport(report)) return false;
      info->jedec_id = report.jedecId;
      info->flags = report.flags;
      info->page_size = report.pageSize;
      info->size = report.size;
      info->status_registers = static_cast<std::uint32_t>(report.statusRegisters);
      info->min_mv = report.minMv;
      info->max_mv = report.maxMv;
      copyText(report.maker, info->maker, sizeof info->maker);
      copyText(report.name, info->name, sizeof info->name);
      return true;
    });
  });
}

int XB90T4ForceChip(int handle, const char* chip) {
  std::string name = chip != nullptr ? chip : "";
  return guarded([&] {
    return deviceLibrary().withSession(handle, [&](Session& s) { return s.forceChip(name); });
  });
}

int XB90T4ReadStatus(int handle, unsigned char* regs, int capacity, int* count) {
  if (count != nullptr) *count = 0;
  if (regs == nullptr || count == nullptr || capacity <= 0) return 0;
  return guarded([&] {
    return deviceLibrary().withSession(handle, [&](Session& s) {
      std::uint32_t status = 0;
      int registers = 0;
      if (!s.readStatus(status, registers)) return false;
      int n = std::min(registers, capacity);
      for (int i = 0; i < n; ++i) regs[i] = static_cast<unsigned char>(status >> (8 * i));
      *count = n;
      return true;
    });
  });
}

int XB90T4WriteStatus(int handle, const unsigned char* regs, int count, int flags) {
  if (regs == nullptr || count < 1 || count > 3) return 0;
  std::uint32_t status = 0;
  for (int i = 0; i < count; ++i) status |= std::uint32_t{regs[i]} << (8 * i);
  bool volatileBits = (flags & OSTRAVE_STATUS_VOLATILE) != 0;
  return guarded([&] {
    return deviceLibrary().withSession(
        handle, [&](Session& s) { return s.writeStatus(status, count, volatileBits); });
  });
}

int XB90T4ClearProtection(int handle) {
  return guarded([&] {
    return deviceLibrary().withSession(handle, [](Session& s) { return s.clearProtection(); });
  });
}

int XB90T4GetProtection(int handle, uint64_t* begin, uint64_t* end) {
  if (begin != nullptr) *begin = 0;
  if (end != nullptr) *end = 0;
  if (begin == nullptr || end == nullptr) return 0;
  return guarded([&] {
    return deviceLibrary().withSession(handle, [&](Session& s) {
      std::uint64_t from = 0;
      std::uint64_t to = 0;
      if (!s.protection(from, to)) return false;
      *begin = from;
      *end = to;
      return true;
    });
  });
}

int XB90T4SetProtection(int handle, uint64_t begin, uint64_t end, uint64_t* near_begin,
                        uint64_t* near_end) {
  if (near_begin != nullptr) *near_begin = 0;
  if (near_end != nullptr) *near_end = 0;
  return guarded([&] {
    return deviceLibrary().withSession(handle, [&](Session& s) {
      std::uint64_t from = 0;
      std::uint64_t to = 0;
      bool set = s.setProtection(begin, end, from, to);
      if (near_begin != nullptr) *near_begin = from;
      if (near_end != nullptr) *near_end = to;
      return set;
    });
  });
}

int XB90T4GetStatusBitName(int handle, int reg, int bit, char* name, int capacity) {
  copyText("", name, capacity);
  if (name == nullptr || capacity <= 0) return 0;
  return guarded([&] {
    return deviceLibrary().withSession(handle, [&](Session& s) {
      std::string text;
      if (!s.statusBitName(reg, bit, text)) return false;
      copyText(text, name, capacity);
      return true;
    });
  });
}

int XB90T4GetProgrammerInfo(int handle, OstraveProgrammerInfo* info) {
  if (info == nullptr || info->struct_size < sizeof(OstraveProgrammerInfo)) return 0;
  std::uint32_t size = info->struct_size;
  std::memset(info, 0, sizeof(OstraveProgrammerInfo));
  info->struct_size = size;
  return guarded([&] {
    return deviceLibrary().withSession(handle, [&](Session& s) {
      ProgrammerReport report;
      if (!s.programmer(report)) return false;
      info->flags = report.flags;
      info->spi_khz = report.spiKhz;
      info->usb_vendor = report.usbVendor;
      info->usb_product = report.usbProduct;
      copyText(report.backend, info->backend, sizeof info->backend);
      copyText(report.name, info->name, sizeof info->name);
      return true;
    });
  });
}

int XB90T4SetSpiClock(int handle, int khz) {
  return guarded([&] {
    int set = 0;
    bool ok = deviceLibrary().withSession(handle, [&](Session& s) {
      return s.setSpiClock(khz, set);
    });
    return ok ? set : 0;
  });
}

int XB90T4GetEraseSizes(int handle, uint32_t* sizes, int capacity, int* count) {
  if (count != nullptr) *count = 0;
  if (sizes == nullptr || count == nullptr || capacity <= 0) return 0;
  return guarded([&] {
    return deviceLibrary().withSession(handle, [&](Session& s) {
      std::vector<std::uint32_t> all;
      if (!s.eraseSizes(all)) return false;
      int n = std::min(static_cast<int>(all.size()), capacity);
      std::copy(all.begin(), all.begin() + n, sizes);
      *count = n;
      return true;
    });
  });
}

int XB90T4EraseRange(int handle, unsigned int address, unsigned int length) {
  return guarded([&] {
    return deviceLibrary().withSession(handle,
                                       [&](Session& s) { return s.eraseRange(address, length); });
  });
}

}  // extern "C"
