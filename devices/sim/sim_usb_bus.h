// A USB bus with simulated programmers of one kind on it (CH341As,
// CH347s), one board per chip path of the settings, whose SPI pins each
// reach the socket of a simulated programmer. It is a USB back end's seam
// for tests: it plugs and unplugs the boards as the settings say, hands
// out handles (sim_usb_handle.h), counts the traffic and can record every
// OUT transfer. Calls on several boards may come from several threads;
// the bus takes them one at a time.
//
// Each board keeps a modelled clock (model_clock.h) on the timing row of
// its settings' profile, taken when it is plugged in: every transfer costs
// its bus time and round trip, every SPI byte its clock time, queued
// transfers overlap as far as the device allows (usb_schedule.h), and the
// chip is busy for its datasheet's times, so polling it costs the
// transfers it takes.
//
// What a kind's bus says of its own (SimCh341aUsb, SimCh347Usb): its
// settings, its ids and interface, its vendor requests, and what a board
// does with each OUT packet and which answer it gives next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devices/sim/model_clock.h"
#include "devices/sim/sim_programmer.h"
#include "devices/sim/sim_settings.h"
#include "devices/sim/spi_device.h"
#include "devices/usb/usb_access.h"

namespace brevix::sim {

struct UsbTraffic {
  std::uint64_t outTransfers = 0;
  std::uint64_t outPackets = 0;
  std::uint64_t outBytes = 0;
  std::uint64_t inTransfers = 0;
  std::uint64_t inBytes = 0;
  std::uint64_t controlTransfers = 0;
  // Times the host waited for the device: bulk writes, bulk reads, exchanges.
  std::uint64_t roundTrips = 0;
};

class ExchangeSchedule;
class SimUsbHandle;

// One board on the bus. The clock comes first: the programmer's chips
// keep its address.
struct SimUsbBoard {
  // `timing` must outlive the board: a row of model_timing.h, or the
  // board's own where its SPI clock changes.
  SimUsbBoard(const ProgrammerTiming& timing, std::size_t index, unsigned generation)
      : clock(timing), programmer({}, &clock), index(index), generation(generation) {}
  virtual ~SimUsbBoard() = default;

  ModelClock clock;
  SimProgrammer programmer;
  std::size_t index;
  unsigned generation;  // a new one each time the board is plugged in
  bool kernelDriver = true;
  const SimUsbHandle* claimant = nullptr;
};

class SimUsbBus : public usb::UsbAccess {
 public:
  ~SimUsbBus() override;
  SimUsbBus(const SimUsbBus&) = delete;
  SimUsbBus& operator=(const SimUsbBus&) = delete;

  int count(usb::UsbId id) override;
  // The handle must not outlive the bus.
  std::unique_ptr<usb::UsbHandle> open(usb::UsbId id, int index, usb::UsbStatus& status) override;

  // The traffic of all boards together.
  const UsbTraffic& traffic() const { return traffic_; }
  void resetTraffic() { traffic_ = {}; }
  void recordOutTransfers(bool on) { recording_ = on; }
  const std::vector<std::vector<std::uint8_t>>& outTransfers() const { return recorded_; }

  // A kernel driver binds to the SPI interface at every plug-in, as the
  // serial or SPI drivers of some systems do.
  bool kernelDriverBound(std::size_t board = 0) const;
  bool interfaceClaimed(std::size_t board = 0) const;
  // The chip found in the socket by the last USB call, or null.
  SpiFlashChip* chip(std::size_t board = 0);
  // The board's modelled cost since it was plugged in.
  ModelFigures figures(std::size_t board = 0) const;

 protected:
  // How the kind's boards are wired.
  struct Wiring {
    std::uint8_t bulkOut = 0;
    std::uint8_t bulkIn = 0;
    std::size_t packetSize = 0;  // of the bulk OUT endpoint
    const char* reportTag = "";  // its lines about the report file
  };

  explicit SimUsbBus(const Wiring& wiring) : wiring_(wiring) {}

  // As the settings last read have it: the wiring given, unless the kind
  // has channels to choose from.
  virtual Wiring wiring() const { return wiring_; }

  // Reads the kind's settings now: its sockets' part, valid until the
  // next read. `variant` stands for anything else whose change makes the
  // boards new devices (a mode, a model).
  virtual const SimSettings& readSettings(int& variant) = 0;
  // A board plugged in now, on the settings last read.
  virtual std::unique_ptr<SimUsbBoard> makeBoard(std::size_t index, unsigned generation) = 0;
  // As the settings last read have it.
  virtual usb::UsbId usbId() const = 0;
  virtual int spiInterface() const = 0;
  // A vendor request; false: a stall.
  virtual bool answerControlIn(std::uint8_t requestType, std::uint8_t request,
                               std::uint8_t* data, std::size_t n, std::size_t& got) const;
  // A request host to device on `board`; false: a stall.
  virtual bool answerControlOut(SimUsbBoard& board, std::uint8_t requestType,
                                std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                const std::uint8_t* data, std::size_t n);
  // False for a board whose bulk IN pipe never answers and whose packets
  // reach nothing (bad wiring).
  virtual bool wired() const { return true; }
  // One OUT packet on `board`, as the schedule says it gets there; `pins`
  // is what its SPI pins reach, null when it is not wired.
  virtual void runPacket(SimUsbBoard& board, const std::uint8_t* packet, std::size_t n,
                         SpiDevice* pins, ExchangeSchedule& schedule) = 0;
  // The data of the next IN transfer of at most `capacity` bytes, if any
  // waits; `schedule` is where what it still costs goes.
  virtual std::optional<std::vector<std::uint8_t>> nextReply(SimUsbBoard& board,
                                                             std::size_t capacity,
                                                             ExchangeSchedule& schedule) = 0;
  // The report file of the kind's setting, empty for none.
  virtual std::string reportPath() const = 0;

  // Board `index` as it is now, or null.
  const SimUsbBoard* board(std::size_t index) const;
  SimUsbBoard* board(std::size_t index);

 private:
  friend class SimUsbHandle;

  // Reads the settings. A pulled plug ends the boards and their handles;
  // a plug put back (or another variant) brings fresh ones.
  bool present();
  // USB cuts a transfer into full packets and one short last packet; each
  // runs on the board when the schedule says it gets there.
  void runOut(SimUsbBoard& board, const std::uint8_t* data, std::size_t n,
              ExchangeSchedule& schedule);
  usb::UsbStatus takeReply(SimUsbBoard& board, std::uint8_t* into, std::size_t capacity,
                           std::size_t& got, ExchangeSchedule& schedule);

  Wiring wiring_;
  std::recursive_mutex lock_;
  const SimSettings* socket_ = nullptr;  // the settings last read
  std::vector<std::unique_ptr<SimUsbBoard>> boards_;
  bool plugged_ = false;
  int variant_ = 0;
  UsbTraffic traffic_;
  bool recording_ = false;
  std::vector<std::vector<std::uint8_t>> recorded_;
};

}  // namespace brevix::sim
