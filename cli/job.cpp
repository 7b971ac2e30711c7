#include "cli/job.h"

#include <memory>
#include <optional>

#include "app/chip/chip_ops.h"
#include "app/chip/chip_protection.h"
#include "app/chip/chip_types.h"
#include "app/chip/spi_clock.h"
#include "cli/chip_list.h"
#include "cli/console_host.h"
#include "cli/image_files.h"
#include "cli/job_words.h"
#include "cli/json_line.h"
#include "cli/messages.h"
#include "cli/progress_text.h"
#include "devices/ostrave/ostrave.h"

namespace brevix::cli {
namespace {

using app::ChipFailure;

// No type list stands in for a size the chip does not tell.
constexpr std::uint32_t kNoStartSize = 0;

// write touches only the blocks that differ; --full erases it all first.
app::ChipCommand ChipCommandOf(const Options& options) {
  switch (options.command) {
    case Command::Read: return app::ChipCommand::Read;
    case Command::Write: return options.full ? app::ChipCommand::Auto : app::ChipCommand::Write;
    case Command::Burn: return app::ChipCommand::Burn;
    case Command::Verify: return app::ChipCommand::Verify;
    case Command::Erase: return app::ChipCommand::Erase;
    default: return app::ChipCommand::EmptyCheck;
  }
}

HostChoices ChoicesOf(const Options& options) {
  return {.yes = options.yes,
          .pad = options.pad,
          .verifyAlone = options.command == Command::Verify,
          .wholeWrite = options.command == Command::Write,
          .fileName = ShownName(options.file, options.command == Command::Read)};
}

// The keys every object of a command begins with, in this order.
JsonLine CommonJson(const Options* options, std::optional<int> device, bool ok, int exitCode) {
  JsonLine json;
  if (device) {
    json.Number("device", *device);
  } else {
    json.Null("device");
  }
  json.Text("command", options != nullptr ? std::optional<std::string>(CommandName(options->command)) : std::nullopt)
      .Bool("ok", ok)
      .Number("exit", exitCode);
  return json;
}

std::string RangeJson(std::uint64_t begin, std::uint64_t end) {
  if (end <= begin) return "null";
  JsonLine range;
  range.Number("begin", static_cast<std::int64_t>(begin)).Number("end", static_cast<std::int64_t>(end));
  return range.str();
}

// How --set would be given for a range the chip can protect.
std::string SetArgument(std::uint64_t begin, std::uint64_t end, std::uint64_t chipSize) {
  if (end <= begin) return "none";
  if (begin == 0 && end >= chipSize) return "all";
  const auto size = [](std::uint64_t n) {
    if (n % (1u << 20) == 0) return std::to_string(n >> 20) + "M";
    if (n % 1024 == 0) return std::to_string(n >> 10) + "K";
    return std::to_string(n);
  };
  if (end >= chipSize) return "upper," + size(end - begin);
  if (begin == 0) return "lower," + size(end);
  char start[24];
  std::snprintf(start, sizeof start, "0x%llX", static_cast<unsigned long long>(begin));
  return start + std::string(",") + size(end - begin);
}

// The range --set asks for, on a chip of `size` bytes; nothing when it
// does not fit.
std::optional<app::ProtectionRange> WantedRange(const ProtectRange& set, std::uint64_t size) {
  switch (set.from) {
    case ProtectRange::From::All: return app::ProtectionRange{0, size};
    case ProtectRange::From::None: return app::ProtectionRange{0, 0};
    case ProtectRange::From::Upper:
      if (set.length > size) return std::nullopt;
      return app::ProtectionRange{size - set.length, size};
    case ProtectRange::From::Lower:
      if (set.length > size) return std::nullopt;
      return app::ProtectionRange{0, set.length};
    case ProtectRange::From::Start: break;
  }
  if (set.start > size || set.length > size - set.start) return std::nullopt;
  return app::ProtectionRange{set.start, set.start + set.length};
}

class Job {
 public:
  Job(const Options& options, const app::ChipLink& binding, const JobSetting& setting, Console& console)
      : m_options(options),
        m_setting(setting),
        m_console(console),
        m_link(setting.device, kNoStartSize),
        m_host(console, setting.progressLine, setting.progressPrefix, ChoicesOf(options)) {
    m_link.BindLike(binding);
    if (options.chipType) m_link.PickChipSize(*app::ChipTypeCapacity(*options.chipType));
    if (options.clockKhz) m_link.RequestClock(*options.clockKhz);
    m_link.ForceChip(options.chip);
    if (options.verbose > 0) {
      m_link.LogCalls([this](const app::DeviceCall& call) {
        if (!call.transfer || m_options.verbose > 1) Say(DeviceCallText(call));
      });
    }
    m_host.WhenConnected([this](app::LinkState state, const app::ChipIdentity& identity) { Connected(state, identity); });
    m_result.device = setting.device;
  }

  JobResult Run() {
    switch (m_options.command) {
      case Command::Detect: Detect(); break;
      case Command::Protect: Protect(); break;
      default: Transfer(); break;
    }
    m_link.Close();
    return m_result;
  }

 private:
  void Say(const std::string& line) { m_console.Say("qarm_flash: " + m_setting.progressPrefix + line); }

  // The options without effect that the command line showed, then what
  // the run found.
  std::vector<std::string> Warnings() const {
    std::vector<std::string> all = m_options.warnings;
    all.insert(all.end(), m_host.Warnings().begin(), m_host.Warnings().end());
    return all;
  }

  // Once, at the first connect that reached the chip: what --verbose tells
  // of it, the options that turn out to have no effect, and a chip that is
  // not the one --chip names.
  void Connected(app::LinkState state, const app::ChipIdentity& identity) {
    if (m_sawChip || state != app::LinkState::Chip) return;
    m_sawChip = true;
    const app::ProgrammerIdentity programmer = m_link.Programmer();
    if (m_options.verbose > 0) {
      Say(ProgrammerInFull(programmer));
      Say(IdentityInFull(identity));
    }
    if (m_options.clockKhz && programmer.described && !programmer.clockSettable) {
      m_host.Warn(programmer.spiKhz != 0
                      ? "--clock has no effect on the " + programmer.name + ": its SPI clock is fixed at " +
                            app::ClockText(programmer.spiKhz)
                      : "--clock has no effect on the " + programmer.name + " programmer: it has no SPI clock");
    }
    if (m_options.chipType && identity.size != 0) {
      m_host.Warn(std::string("--type ") + app::kChipTypeNames[static_cast<std::size_t>(*m_options.chipType)] +
                  " has no effect: the chip tells its size (" + SizeText(identity.size) + ")");
    }
    if (identity.Forced()) RefuseAnotherChip(identity);
  }

  // --chip stands for a chip that does not identify itself; one that says
  // it is another chip of the table is not taken for it.
  void RefuseAnotherChip(const app::ChipIdentity& identity) {
    const chips::ChipInfo* named = TableChip(m_options.chip);
    const chips::ChipInfo* answered = identity.jedecId != 0 ? chips::findChip(identity.jedecId) : nullptr;
    if (named == nullptr || answered == nullptr || answered->jedecId == named->jedecId) return;
    // The name as the user gave it (an alias, say), else the table's.
    const std::string name = chips::findChipByName(m_options.chip) != nullptr ? m_options.chip : named->name;
    m_host.Refuse("the chip answers " + app::JedecText(identity.jedecId) + " (" + answered->name + "), not " + name +
                  "'s " + app::JedecText(named->jedecId) +
                  ": nothing was changed; leave out --chip, or check which chip sits in the socket");
  }

  // The connect step of detect and protect; false after saying why not.
  bool Connect() {
    const app::LinkState state = m_link.Connect(m_host);
    if (!m_host.Refusal().empty()) {
      Fail(EXIT_FAILED, m_host.Refusal());
      return false;
    }
    if (state == app::LinkState::Chip) return true;
    const bool noProgrammer = state == app::LinkState::None;
    Fail(noProgrammer ? EXIT_NO_PROGRAMMER : EXIT_FAILED,
         noProgrammer ? NoProgrammerLine(m_setting.device, m_link.OpenFailure()) : NoChipLine());
    return false;
  }

  void Detect() {
    if (!Connect()) return;
    const app::ChipIdentity identity = m_link.Identity();
    const app::ProgrammerIdentity programmer = m_link.Programmer();
    const std::optional<app::ProtectionReport> protection = app::ReadProtection(m_link);
    const bool sizeKnown = m_link.SizeState() == app::ChipSizeState::Known;
    std::string line = identity.name.empty() ? "unknown chip" : identity.name;
    if (identity.Forced()) line += " (named with --chip)";
    if (identity.described && identity.jedecId != 0) line += "  JEDEC " + app::JedecText(identity.jedecId);
    line += "  " + (sizeKnown ? ChipSizeText(m_link.ChipSize()) : std::string("size unknown: give it with --type"));
    if (const std::string volts = ChipVoltageText(identity, programmer); !volts.empty()) line += "  " + volts;
    line += "  " + (protection ? (protection->AnyProtected()
                                      ? app::ProtectionWords(protection->begin, protection->end, protection->chipSize)
                                      : std::string("not protected"))
                               : std::string("protection unknown"));
    m_result.lines.push_back(line);
    m_result.lines.push_back(ProgrammerLine(programmer));

    JsonLine json = CommonJson(&m_options, m_setting.device, true, EXIT_DONE);
    json.Number("bytes", 0)
        .Seconds("seconds", m_host.Seconds())
        .Number("differences", 0)
        .Text("name", identity.name.empty() ? std::nullopt : std::optional<std::string>(identity.name))
        .Text("maker", identity.maker.empty() ? std::nullopt : std::optional<std::string>(identity.maker))
        .Text("jedec", identity.described && identity.jedecId != 0
                           ? std::optional<std::string>(app::JedecText(identity.jedecId))
                           : std::nullopt)
        .Number("size", sizeKnown ? std::optional<std::uint64_t>(m_link.ChipSize()) : std::nullopt)
        .Number("page", identity.pageSize != 0 ? std::optional<std::uint64_t>(identity.pageSize) : std::nullopt)
        .Text("voltage", identity.maxMv != 0
                             ? std::optional<std::string>(VoltageText(identity.minMv, identity.maxMv))
                             : std::nullopt)
        .Number("min_mv", identity.maxMv != 0 ? std::optional<std::uint64_t>(identity.minMv) : std::nullopt)
        .Number("max_mv", identity.maxMv != 0 ? std::optional<std::uint64_t>(identity.maxMv) : std::nullopt)
        .Bool("needs_adapter", app::NeedsLowVoltageAdapter(identity, programmer))
        .Bool("forced", identity.Forced())
        .Bool("protected", protection ? std::optional<bool>(protection->AnyProtected()) : std::nullopt)
        .Raw("range", protection ? RangeJson(protection->begin, protection->end) : "null")
        .Text("programmer", programmer.described ? std::optional<std::string>(programmer.name) : std::nullopt)
        .Text("backend", programmer.described ? std::optional<std::string>(programmer.backend) : std::nullopt)
        .Number("clock_khz", programmer.spiKhz != 0 ? std::optional<std::uint64_t>(programmer.spiKhz) : std::nullopt)
        .Texts("warnings", Warnings());
    m_result.json = json.str();
  }

  void Protect() {
    if (!Connect()) return;
    if (!app::ProtectionSupported(m_link)) {
      Fail(EXIT_FAILED, "the device library cannot read the status registers: update libostrave");
      return;
    }
    std::optional<app::ProtectionReport> report = app::ReadProtection(m_link);
    if (!report) {
      Fail(EXIT_FAILED, "the chip did not answer the status register read: check the chip and its seat");
      return;
    }
    const std::string name = app::ChipNameText(m_link.Identity());
    if (!name.empty()) m_result.lines.push_back(name);
    ShowProtection(*report);
    if (m_options.protectSet) return SetProtection(*report);
    if (!m_options.clear) return ProtectionDone(*report, false);
    if (!report->AnyProtected()) {
      m_result.lines.push_back("nothing to clear");
      return ProtectionDone(*report, false);
    }
    if (const app::DeviceResult clear = app::ClearChipProtection(m_link); !clear.ok()) {
      const std::string why = clear.failure.text;
      Fail(EXIT_FAILED, "the chip kept its protection" + (why.empty() ? std::string() : " (" + why + ")") +
                            ": is its WP# pin held low, or SRP set? Free the WP# pin and try again");
      return;
    }
    report = app::ReadProtection(m_link);
    if (!report) return Fail(EXIT_FAILED, "the chip did not answer the status register read after the clear");
    ShowProtection(*report);
    m_result.lines.push_back("protection cleared");
    ProtectionDone(*report, true);
  }

  // protect --set: exactly the range asked for, or nothing written and the
  // nearest range the chip's bits can protect named.
  void SetProtection(const app::ProtectionReport& before) {
    const std::uint64_t size = before.chipSize;
    if (!app::ProtectionSettable(m_link)) {
      return Fail(EXIT_FAILED, "the device library cannot set a protected range: update libostrave");
    }
    const std::optional<app::ProtectionRange> wanted = WantedRange(*m_options.protectSet, size);
    if (!wanted) {
      return Fail(EXIT_USAGE, "--set asks for more than the chip holds (" + SizeText(size) + ")");
    }
    app::ProtectionRange nearest;
    const app::DeviceResult set = app::SetChipProtection(m_link, *wanted, nearest);
    if (!set.ok()) {
      if (set.failure.error != app::DeviceError::Unsupported) {
        return Fail(EXIT_FAILED, "the chip kept its status register (" + set.failure.text +
                                     "): is its WP# pin held low, or SRP set? Free the WP# pin and try again");
      }
      return Fail(EXIT_FAILED, "the chip's status bits cannot protect " + Protected(wanted->begin, wanted->end, size) +
                                   "; the nearest they can is " + Protected(nearest.begin, nearest.end, size) +
                                   " (--set " + SetArgument(nearest.begin, nearest.end, size) +
                                   "): nothing was changed");
    }
    std::optional<app::ProtectionReport> after = app::ReadProtection(m_link);
    if (!after) return Fail(EXIT_FAILED, "the chip did not answer the status register read after the change");
    ShowProtection(*after);
    m_result.lines.push_back("protection set");
    ProtectionDone(*after, true);
  }

  static std::string Protected(std::uint64_t begin, std::uint64_t end, std::uint64_t size) {
    const std::string words = app::ProtectionWords(begin, end, size);
    return end > begin ? words.substr(words.find(' ') + 1) : "nothing";
  }

  void ShowProtection(const app::ProtectionReport& report) {
    for (int r = 0; r < report.registers; ++r) m_result.lines.push_back(app::StatusRegisterText(report, r));
    m_result.lines.push_back(app::ProtectionWords(report.begin, report.end, report.chipSize));
  }

  void ProtectionDone(const app::ProtectionReport& report, bool changed) {
    std::vector<std::string> registers;
    std::vector<std::string> texts;
    for (int r = 0; r < report.registers; ++r) {
      registers.push_back(std::to_string(report.values[static_cast<std::size_t>(r)]));
      texts.push_back(app::StatusRegisterText(report, r));
    }
    JsonLine json = CommonJson(&m_options, m_setting.device, true, EXIT_DONE);
    json.Number("bytes", 0)
        .Seconds("seconds", m_host.Seconds())
        .Number("differences", 0)
        .Raw("status", JsonArray(registers))
        .Texts("status_text", texts)
        .Bool("protected", report.AnyProtected())
        .Raw("range", RangeJson(report.begin, report.end))
        .Text("protection", app::ProtectionWords(report.begin, report.end, report.chipSize))
        .Bool("changed", changed)
        .Texts("warnings", Warnings());
    m_result.json = json.str();
  }

  void Transfer() {
    std::unique_ptr<ImageSource> own;
    std::unique_ptr<app::ChipImageLink> image = OpenImage(own);
    if (!image) return;
    std::optional<app::ProtectionReport> lifted;
    if (m_options.unprotect && !LiftProtection(lifted)) return;
    app::ChipCommands commands(m_link, m_host, *image);
    m_regions = ChipRegionsOf(m_options, m_setting.regions, image->WorkingLength());
    if (!m_regions.empty()) commands.SetRegions(m_regions, RegionImageOf(m_setting.regions));
    commands.Run(ChipCommandOf(m_options));
    const app::ChipOutcome& outcome = commands.Outcome();
    if (!m_host.Refusal().empty()) {
      Fail(EXIT_FAILED, m_host.Refusal(), outcome);
    } else if (!outcome.ok()) {
      ShowDifferences(outcome);
      Fail(FailureExitCode(m_options, outcome.failure),
           FailureLine(m_options, outcome, RegionTexts(m_regions, m_setting.regions)), outcome);
    } else {
      m_result.lines.push_back(
          SuccessLine(m_options, outcome, m_host.Seconds(), m_host.CutTo().value_or(0), Where()));
      Done(outcome);
    }
    if (lifted) PutProtectionBack(*lifted);
  }

  std::unique_ptr<app::ChipImageLink> OpenImage(std::unique_ptr<ImageSource>& own) {
    std::string why;
    switch (m_options.command) {
      case Command::Write:
      case Command::Burn:
      case Command::Verify: {
        const ImageSource* source = m_setting.image;
        if (source == nullptr) {
          own = ImageSource::Open(m_options.file, why);
          source = own.get();
        }
        if (source != nullptr) return std::make_unique<ImageFile>(*source);
        break;
      }
      case Command::Read:
        if (std::unique_ptr<ReadTarget> target = ReadTarget::Prepare(m_options.file, m_setting.newFileMode, why)) {
          return target;
        }
        break;
      default: return std::make_unique<app::NoChipImage>();
    }
    Fail(EXIT_USAGE, why);
    return nullptr;
  }

  // --unprotect: the protection as it was, cleared for the command; false
  // (said) when it cannot be.
  bool LiftProtection(std::optional<app::ProtectionReport>& lifted) {
    if (!Connect()) return false;
    if (!app::ProtectionSupported(m_link)) {
      Fail(EXIT_FAILED, "the device library cannot clear the protection for --unprotect: update libostrave");
      return false;
    }
    std::optional<app::ProtectionReport> report = app::ReadProtection(m_link);
    if (!report) {
      Fail(EXIT_FAILED, "the chip did not answer the status register read: check the chip and its seat");
      return false;
    }
    if (!report->AnyProtected()) {
      m_host.Warn("--unprotect has no effect: nothing is protected");
      m_link.Close();
      return true;
    }
    if (const app::DeviceResult clear = app::ClearChipProtection(m_link); !clear.ok()) {
      Fail(EXIT_FAILED, "the chip kept its protection (" + clear.failure.text +
                            "): nothing was changed; is its WP# pin held low, or SRP set?");
      return false;
    }
    m_link.Close();
    m_result.lines.push_back("protection cleared for the command (was: " +
                             app::ProtectionWords(report->begin, report->end, report->chipSize) + ")");
    lifted = report;
    return true;
  }

  // Whatever came of the command, also a stop: the status as it was.
  void PutProtectionBack(const app::ProtectionReport& before) {
    std::string failure;
    if (m_link.Connect(m_host) != app::LinkState::Chip) {
      failure = "the chip did not answer";
    } else if (const app::DeviceResult restored = app::RestoreChipStatus(m_link, before); !restored.ok()) {
      failure = restored.failure.text.empty() ? "the chip refused the status write" : restored.failure.text;
    } else if (const std::optional<app::ProtectionReport> now = app::ReadProtection(m_link);
               !now || now->begin != before.begin || now->end != before.end) {
      failure = "the chip does not protect what it did";
    }
    m_link.Close();
    const std::string words = app::ProtectionWords(before.begin, before.end, before.chipSize);
    if (failure.empty()) {
      m_result.lines.push_back("protection put back: " + words);
      return;
    }
    const std::string line = "the protection could not be put back (" + failure + "): it was " + words +
                             "; run 'qarm_flash protect --set " +
                             SetArgument(before.begin, before.end, before.chipSize) + "'";
    if (m_result.error.empty()) {
      m_result.exitCode = EXIT_FAILED;
      m_result.error = line;
      RewriteJsonError(line);
    } else {
      m_result.lines.push_back(line);
    }
  }

  void RewriteJsonError(const std::string& line) {
    JsonLine json = CommonJson(&m_options, m_setting.device, false, EXIT_FAILED);
    json.Number("bytes", 0).Seconds("seconds", m_host.Seconds()).Number("differences", 0).Texts("warnings", Warnings());
    json.Text("error", line);
    m_result.json = json.str();
  }

  // " (region 'bios' (001000h-1FFFFFh))" after a success line; "" for
  // the whole chip.
  std::string Where() const {
    if (m_regions.empty()) return "";
    std::string joined;
    for (const std::string& text : RegionTexts(m_regions, m_setting.regions)) {
      joined += (joined.empty() ? "" : ", ") + text;
    }
    return " (" + joined + ")";
  }

  void ShowDifferences(const app::ChipOutcome& outcome) {
    if (outcome.failure != ChipFailure::Differences) return;
    char text[96];
    for (const Difference& d : m_host.Differences()) {
      std::snprintf(text, sizeof text, "%s  file %02X  chip %02X", AddressText(d.address).c_str(),
                    static_cast<unsigned>(d.fileByte), static_cast<unsigned>(d.chipByte));
      m_result.lines.push_back(text);
    }
    const std::int64_t more = outcome.differences - static_cast<std::int64_t>(m_host.Differences().size());
    if (more > 0) m_result.lines.push_back("... and " + std::to_string(more) + " more");
  }

  std::string DifferencesJson() const {
    std::vector<std::string> items;
    for (const Difference& d : m_host.Differences()) {
      JsonLine item;
      item.Number("address", static_cast<std::int64_t>(d.address))
          .Number("file", d.fileByte)
          .Number("chip", d.chipByte);
      items.push_back(item.str());
    }
    return JsonArray(items);
  }

  JsonLine TransferJson(bool ok, int exitCode, const app::ChipOutcome& outcome, std::uint64_t bytes) const {
    JsonLine json = CommonJson(&m_options, m_setting.device, ok, exitCode);
    json.Number("bytes", static_cast<std::int64_t>(bytes))
        .Seconds("seconds", m_host.Seconds())
        .Number("differences", outcome.differences);
    if (m_options.command == Command::Verify || m_options.command == Command::Write) {
      json.Raw("first_differences", DifferencesJson());
    }
    json.Texts("warnings", Warnings());
    return json;
  }

  // A write of changed blocks says what it compared, erased and burned.
  void Done(const app::ChipOutcome& outcome) {
    const bool changes = outcome.command == app::ChipCommand::Write;
    const std::uint64_t bytes = changes ? outcome.write.compared : outcome.bytes != 0 ? outcome.bytes : outcome.chipSize;
    JsonLine json = TransferJson(true, EXIT_DONE, outcome, bytes);
    if (changes) {
      json.Number("erased", static_cast<std::int64_t>(outcome.write.erased))
          .Number("burned", static_cast<std::int64_t>(outcome.write.programmed));
    }
    m_result.json = json.str();
  }

  void Fail(int exitCode, const std::string& line, const app::ChipOutcome& outcome = {}) {
    m_result.exitCode = exitCode;
    m_result.error = line;
    JsonLine json = TransferJson(false, exitCode, outcome, outcome.bytes);
    json.Text("error", line);
    m_result.json = json.str();
  }

  const Options& m_options;
  const JobSetting& m_setting;
  Console& m_console;
  app::ChipLink m_link;
  ConsoleHost m_host;
  JobResult m_result;
  bool m_sawChip = false;
  std::vector<app::ChipRegion> m_regions;  // what the command works on; empty: the whole chip
};

}  // namespace

JobResult RunJob(const Options& options, const app::ChipLink& binding, const JobSetting& setting, Console& console) {
  return Job(options, binding, setting, console).Run();
}

std::string RunJson(const Options* options, bool ok, int exitCode, const std::string& error) {
  JsonLine json = CommonJson(options, std::nullopt, ok, exitCode);
  if (!ok) json.Text("error", error);
  return json.str();
}

}  // namespace brevix::cli
