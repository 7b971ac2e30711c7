#include "devices/sim/usbfs/sim_programmers.h"

#include <chrono>

#include "devices/sim/ch341a_usb_sim.h"
#include "devices/sim/ch347_usb_sim.h"
#include "devices/sim/ft232h_usb_sim.h"
#include "devices/sim/sim_settings.h"
#include "devices/usb/ch341a_protocol.h"
#include "devices/usb/ch347_protocol.h"
#include "devices/usb/ft232h_protocol.h"

namespace brevix::usbfs {
namespace {

constexpr const char* kCh341aChips = "BREVIX_USBFS_CH341A_CHIP";
constexpr const char* kCh347Chips = "BREVIX_USBFS_CH347_CHIP";
constexpr const char* kFt232hChips = "BREVIX_USBFS_FT232H_CHIP";
// The simulated bus answers at once; the bound only satisfies its interface.
constexpr std::chrono::milliseconds kBound{1000};
// More than any answer of a CH341A or CH347; an FTDI channel answers a
// packet at a time.
constexpr std::size_t kLargestAnswer = 4096;

std::vector<std::string> chipsOf(const char* variable) {
  std::string text = sim::environmentText(variable);
  return text.empty() ? std::vector<std::string>{} : sim::splitList(text);
}

// Without chip files no programmer of the kind is attached: the simulated
// bus sees its plug pulled, so the next ones plugged in start afresh.
sim::Ch341aSimSettings ch341aSettings() {
  sim::Ch341aSimSettings settings = sim::ch341aSimSettingsFromEnvironment();
  settings.socket.chipPaths = chipsOf(kCh341aChips);
  if (settings.socket.chipPaths.empty()) settings.socket.plugged = false;
  return settings;
}

sim::Ch347SimSettings ch347Settings() {
  sim::Ch347SimSettings settings = sim::ch347SimSettingsFromEnvironment();
  settings.socket.chipPaths = chipsOf(kCh347Chips);
  if (settings.socket.chipPaths.empty()) settings.socket.plugged = false;
  return settings;
}

sim::Ft232hSimSettings ft232hSettings() {
  sim::Ft232hSimSettings settings = sim::ft232hSimSettingsFromEnvironment();
  settings.socket.chipPaths = chipsOf(kFt232hChips);
  if (settings.socket.chipPaths.empty()) settings.socket.plugged = false;
  return settings;
}

int channelsOf(sim::Ft232hModel model) {
  switch (model) {
    case sim::Ft232hModel::Ft2232h: return 2;
    case sim::Ft232hModel::Ft4232h: return 4;
    case sim::Ft232hModel::Ft232h: break;
  }
  return 1;
}

// Whether the board holds an answer for the host: a reply, or what an
// FTDI channel's latency timer would send.
bool answerWaits(const sim::SimCh341aUsb& bus, std::size_t board) {
  return bus.device(board).pendingReplies() > 0;
}
bool answerWaits(const sim::SimCh347Usb& bus, std::size_t board) {
  return bus.device(board).pendingReplies() > 0;
}
bool answerWaits(const sim::SimFt232hUsb& bus, std::size_t board) { return bus.answerWaits(board); }

// One board of a simulated bus through a handle of its own, as a program
// would hold it: every transfer runs on the board's model and its clock.
template <typename Bus>
class BoardFunction final : public UsbFunction {
 public:
  BoardFunction(Bus& bus, std::size_t board, std::uint8_t inEndpoint, std::size_t largestAnswer,
                std::unique_ptr<usb::UsbHandle> handle)
      : bus_(bus),
        board_(board),
        inEndpoint_(inEndpoint),
        largestAnswer_(largestAnswer),
        handle_(std::move(handle)),
        atPlugIn_(now()) {}

  std::optional<Bytes> vendorIn(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                std::size_t length) override {
    Bytes answer(length);
    std::size_t got = 0;
    usb::UsbStatus status = handle_->controlIn(0xC0, request, value, index, answer.data(), length,
                                               got, kBound);
    if (status != usb::UsbStatus::Ok) return std::nullopt;
    answer.resize(got);
    return answer;
  }

  bool vendorOut(std::uint8_t request, std::uint16_t value, std::uint16_t index) override {
    return handle_->controlOut(0x40, request, value, index, nullptr, 0, kBound) == usb::UsbStatus::Ok;
  }

  // Several at once are one exchange: no round trip of the host between them.
  void bulkOut(std::uint8_t endpoint, const std::vector<OutTransfer>& transfers) override {
    if (transfers.size() == 1) {
      handle_->bulkWrite(endpoint, transfers[0].data, transfers[0].n, kBound);
      return;
    }
    usb::BulkExchange exchange;
    exchange.outEndpoint = endpoint;
    exchange.inEndpoint = inEndpoint_;
    for (const OutTransfer& t : transfers) {
      exchange.out.insert(exchange.out.end(), t.data, t.data + t.n);
      exchange.outLengths.push_back(t.n);
    }
    handle_->exchange(exchange, kBound);
  }

  // Asks the board only when it holds an answer: a read that finds none
  // would cost a time-out on its modelled clock.
  std::optional<Bytes> bulkIn(std::uint8_t endpoint) override {
    if (!answerWaits(bus_, board_)) return std::nullopt;
    Bytes answer(largestAnswer_);
    std::size_t got = 0;
    if (handle_->bulkRead(endpoint, answer.data(), answer.size(), got, kBound) != usb::UsbStatus::Ok) {
      return std::nullopt;
    }
    answer.resize(got);
    return answer;
  }

  std::uint64_t spiBytes() const override { return (now() - atPlugIn_).spiBytes; }
  std::unique_ptr<usb::CostSpan> startCostSpan() override { return handle_->startCostSpan(); }

 private:
  sim::ModelFigures now() const { return bus_.figures(board_); }

  Bus& bus_;
  std::size_t board_;
  std::uint8_t inEndpoint_;
  std::size_t largestAnswer_;
  std::unique_ptr<usb::UsbHandle> handle_;
  sim::ModelFigures atPlugIn_;
};

template <typename Bus>
std::unique_ptr<UsbFunction> openBoard(Bus& bus, usb::UsbId id, int interface, std::uint8_t inEndpoint,
                                       std::size_t index, std::size_t largestAnswer = kLargestAnswer) {
  usb::UsbStatus status = usb::UsbStatus::Ok;
  std::unique_ptr<usb::UsbHandle> handle = bus.open(id, static_cast<int>(index), status);
  if (!handle || handle->claimInterface(interface) != usb::UsbStatus::Ok) return nullptr;
  return std::make_unique<BoardFunction<Bus>>(bus, index, inEndpoint, largestAnswer, std::move(handle));
}

}  // namespace

struct SimProgrammers::Buses {
  sim::SimCh341aUsb ch341a{ch341aSettings};
  sim::SimCh347Usb ch347{ch347Settings};
  sim::SimFt232hUsb ft232h{ft232hSettings};
};

const char* kindName(ProgrammerKind kind) {
  switch (kind) {
    case ProgrammerKind::Ch341a: return "ch341a";
    case ProgrammerKind::Ch347: return "ch347";
    case ProgrammerKind::Ft232h: break;
  }
  return "ft232h";
}

SimProgrammers::SimProgrammers() : buses_(std::make_unique<Buses>()) {}
SimProgrammers::~SimProgrammers() = default;

Attached SimProgrammers::attached(ProgrammerKind kind) {
  Attached now;
  if (kind == ProgrammerKind::Ch341a) {
    sim::Ch341aSimSettings settings = ch341aSettings();
    bool serial = settings.mode == sim::Ch341aSimMode::Serial;
    now.description = ch341aDescription(serial);
    // Asking the bus lets it see a plug pulled and put back.
    buses_->ch341a.count({now.description.vendor, now.description.product});
    if (settings.socket.plugged) now.count = settings.socket.chipPaths.size();
    return now;
  }
  if (kind == ProgrammerKind::Ft232h) {
    sim::Ft232hSimSettings settings = ft232hSettings();
    now.description = ftdiDescription(sim::productIdOf(settings.model), channelsOf(settings.model));
    buses_->ft232h.count({now.description.vendor, now.description.product});
    if (settings.socket.plugged) now.count = settings.socket.chipPaths.size();
    return now;
  }
  sim::Ch347SimSettings settings = ch347Settings();
  now.description = ch347Description(settings.model == sim::Ch347Model::F);
  buses_->ch347.count({now.description.vendor, now.description.product});
  if (settings.socket.plugged) now.count = settings.socket.chipPaths.size();
  return now;
}

std::unique_ptr<UsbFunction> SimProgrammers::function(ProgrammerKind kind, std::size_t index) {
  if (kind == ProgrammerKind::Ch341a) {
    sim::Ch341aSimSettings settings = ch341aSettings();
    if (settings.mode == sim::Ch341aSimMode::Serial) return nullptr;
    return openBoard(buses_->ch341a, {usb::ch341a::kVendorId, usb::ch341a::kSpiModeProductId},
                     usb::ch341a::kInterface, usb::ch341a::kBulkIn, index);
  }
  if (kind == ProgrammerKind::Ft232h) {
    sim::Ft232hSimSettings settings = ft232hSettings();
    const usb::ft232h::Channel& channel = sim::wiredChannel(settings);
    return openBoard(buses_->ft232h, {usb::ft232h::kVendorId, sim::productIdOf(settings.model)},
                     channel.interface, channel.bulkIn, index, usb::ft232h::kPacketSize);
  }
  sim::Ch347SimSettings settings = ch347Settings();
  return openBoard(buses_->ch347,
                   {usb::ch347::kVendorId, sim::productIdOf(settings.model)},
                   sim::spiInterfaceOf(settings.model), usb::ch347::kBulkIn, index);
}

}  // namespace brevix::usbfs
