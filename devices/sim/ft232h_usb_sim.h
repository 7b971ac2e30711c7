// A USB bus with simulated FTDI MPSSE adapters on it (sim_usb_bus.h), one
// per chip path of the settings: the ft232h back end's USB seam for tests.
//
// Each board has one MPSSE channel wired to its chip (A, or B where the
// settings say so) and keeps a modelled clock on the FT232H's timing row
// of its settings' profile: every packet costs its high-speed bus time,
// the channel clocks each command's bytes at the clock its set-up asks
// for, every 510 bytes it clocks in make a packet that crosses to the host
// as it fills (its buffers room allowing), and a packet that is not full
// goes at a send-immediate or, when the host asks with nothing else
// waiting, once the latency timer has run out; a transfer that a full
// packet left open gets the timer's status bytes alone then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/sim/ft232h_sim_settings.h"
#include "devices/sim/mpsse_device.h"
#include "devices/sim/sim_usb_bus.h"

namespace brevix::sim {

class SimFt232hUsb final : public SimUsbBus {
 public:
  using SettingsSource = std::function<Ft232hSimSettings()>;

  explicit SimFt232hUsb(SettingsSource settings = ft232hSimSettingsFromEnvironment);
  ~SimFt232hUsb() override;

  const MpsseDevice& device(std::size_t board = 0) const;
  // Whether an IN transfer would get something now: a packet, bytes the
  // latency timer sends, or the timer's status bytes alone after the
  // channel went quiet (once, until it works again).
  bool answerWaits(std::size_t board = 0) const;
  // The SPI clock its set-up asks for, in Hz.
  double spiHz(std::size_t board = 0) const;
  ProgrammerTiming timing(std::size_t board = 0) const;

 private:
  struct Board;
  class Pace;

  const SimSettings& readSettings(int& variant) override;
  std::unique_ptr<SimUsbBoard> makeBoard(std::size_t index, unsigned generation) override;
  usb::UsbId usbId() const override;
  int spiInterface() const override;
  Wiring wiring() const override;
  // The vendor requests of the wired channel (its index); the other's stall.
  bool answerControlOut(SimUsbBoard& board, std::uint8_t requestType, std::uint8_t request,
                        std::uint16_t value, std::uint16_t index, const std::uint8_t* data,
                        std::size_t n) override;
  void runPacket(SimUsbBoard& board, const std::uint8_t* packet, std::size_t n, SpiDevice* pins,
                 ExchangeSchedule& schedule) override;
  // Whole packets up to `capacity`, ending at the first short one (the
  // latency timer's, if need be).
  std::optional<std::vector<std::uint8_t>> nextReply(SimUsbBoard& board, std::size_t capacity,
                                                     ExchangeSchedule& schedule) override;
  std::string reportPath() const override;

  SettingsSource source_;
  Ft232hSimSettings settings_;
};

}  // namespace brevix::sim
