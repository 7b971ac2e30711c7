#include "cli/job.h"

#include <memory>
#include <optional>

#include "app/chip/chip_ops.h"
#include "app/chip/chip_protection.h"
#include "app/chip/chip_types.h"
#include "cli/console_host.h"
#include "cli/image_files.h"
#include "cli/json_line.h"
#include "cli/messages.h"
#include "cli/progress_text.h"

namespace brevix::cli {
namespace {

using app::ChipFailure;

// No type list stands in for a size the chip does not tell.
constexpr std::uint32_t kNoStartSize = 0;

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

// "16 MiB (25X128)"
std::string ChipSizeText(std::uint32_t size) {
  const std::optional<int> type = app::ChipTypeForSize(size);
  if (!type) return SizeText(size);
  return SizeText(size) + " (" + app::kChipTypeNames[static_cast<std::size_t>(*type)] + ")";
}

app::ChipCommand ChipCommandOf(Command command) {
  switch (command) {
    case Command::Read: return app::ChipCommand::Read;
    case Command::Write: return app::ChipCommand::Auto;
    case Command::Burn: return app::ChipCommand::Burn;
    case Command::Verify: return app::ChipCommand::Verify;
    case Command::Erase: return app::ChipCommand::Erase;
    default: return app::ChipCommand::EmptyCheck;
  }
}

class Job {
 public:
  Job(const Options& options, const app::ChipLink& binding, const JobSetting& setting, Console& console)
      : m_options(options),
        m_setting(setting),
        m_link(setting.device, kNoStartSize),
        m_host(console, setting.progressLine, setting.progressPrefix, options.yes, options.file) {
    m_link.BindLike(binding);
    if (options.chipType) m_link.PickChipSize(*app::ChipTypeCapacity(*options.chipType));
    if (options.clockKhz) m_link.RequestClock(*options.clockKhz);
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
  // The connect step of detect and protect; false after saying why not.
  bool Connect() {
    const app::LinkState state = m_link.Connect(m_host);
    if (state == app::LinkState::Chip) return true;
    const bool noProgrammer = state == app::LinkState::None;
    Fail(noProgrammer ? EXIT_NO_PROGRAMMER : EXIT_FAILED,
         noProgrammer ? NoProgrammerLine(m_setting.device) : NoChipLine());
    return false;
  }

  void Detect() {
    if (!Connect()) return;
    const app::ChipIdentity identity = m_link.Identity();
    const std::optional<app::ProtectionReport> protection = app::ReadProtection(m_link);
    const bool sizeKnown = m_link.SizeState() == app::ChipSizeState::Known;
    std::string line = identity.name.empty() ? "unknown chip" : identity.name;
    if (identity.described && identity.jedecId != 0) line += "  JEDEC " + app::JedecText(identity.jedecId);
    line += "  " + (sizeKnown ? ChipSizeText(m_link.ChipSize()) : std::string("size unknown: give it with --type"));
    line += "  " + (protection ? (protection->AnyProtected()
                                      ? app::ProtectionWords(protection->begin, protection->end, protection->chipSize)
                                      : std::string("not protected"))
                               : std::string("protection unknown"));
    m_result.lines.push_back(line);

    JsonLine json;
    json.Number("device", m_setting.device);
    json.Text("name", identity.name.empty() ? std::nullopt : std::optional<std::string>(identity.name));
    json.Text("jedec", identity.described && identity.jedecId != 0
                           ? std::optional<std::string>(app::JedecText(identity.jedecId))
                           : std::nullopt);
    json.Number("size", sizeKnown ? std::optional<std::uint64_t>(m_link.ChipSize()) : std::nullopt);
    json.Bool("protected", protection ? std::optional<bool>(protection->AnyProtected()) : std::nullopt);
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
    if (!m_options.clear) return Done(0);
    if (!report->AnyProtected()) {
      m_result.lines.push_back("nothing to clear");
      return Done(0);
    }
    if (const app::DeviceResult clear = app::ClearChipProtection(m_link); !clear.ok()) {
      const std::string why = clear.failure.text;
      Fail(EXIT_FAILED, "the chip kept its protection" + (why.empty() ? std::string() : " (" + why + ")") +
                            ": is its WP# pin held low, or SRP set? Free the WP# pin and try again");
      return;
    }
    report = app::ReadProtection(m_link);
    if (report) ShowProtection(*report);
    m_result.lines.push_back("protection cleared");
    Done(0);
  }

  void ShowProtection(const app::ProtectionReport& report) {
    for (int r = 0; r < report.registers; ++r) m_result.lines.push_back(app::StatusRegisterText(report, r));
    m_result.lines.push_back(app::ProtectionWords(report.begin, report.end, report.chipSize));
  }

  void Transfer() {
    std::unique_ptr<app::ChipImageLink> image = OpenImage();
    if (!image) return;
    app::ChipCommands commands(m_link, m_host, *image);
    commands.Run(ChipCommandOf(m_options.command));
    const app::ChipOutcome& outcome = commands.Outcome();
    if (!outcome.ok()) {
      ShowDifferences(outcome);
      Fail(FailureExitCode(m_options, outcome.failure), FailureLine(m_options, outcome), outcome);
      return;
    }
    m_result.lines.push_back(SuccessLine(outcome));
    Done(outcome.bytes != 0 ? outcome.bytes : outcome.chipSize);
  }

  std::unique_ptr<app::ChipImageLink> OpenImage() {
    std::string why;
    std::unique_ptr<app::ChipImageLink> image;
    switch (m_options.command) {
      case Command::Write:
      case Command::Burn:
      case Command::Verify: image = ImageFile::Open(m_options.file, why); break;
      case Command::Read: image = ReadTarget::Prepare(m_options.file, m_setting.newFileMode, why); break;
      default: return std::make_unique<app::NoChipImage>();
    }
    if (!image) Fail(EXIT_USAGE, why);
    return image;
  }

  std::string SuccessLine(const app::ChipOutcome& outcome) const {
    const std::string took = " in " + Seconds(m_host.Seconds());
    const std::string left =
        m_host.CutTo() ? "; its last " + SizeText(outcome.imageLength - *m_host.CutTo()) + " left out" : std::string();
    switch (m_options.command) {
      case Command::Read: return "read " + SizeText(outcome.bytes) + " into " + m_options.file + took;
      case Command::Write:
        return "wrote " + m_options.file + ": " + SizeText(outcome.bytes) + " erased, burned and verified" + took + left;
      case Command::Burn: return "burned " + SizeText(outcome.bytes) + " of " + m_options.file + took + left;
      case Command::Verify:
        return "the chip holds " + m_options.file + ": " + SizeText(outcome.bytes) + " compared" + took + left;
      case Command::Erase:
        return outcome.chipSize != 0 ? "erased the chip (" + SizeText(outcome.chipSize) + ")" + took
                                     : "erased the chip" + took;
      default: return "the chip is empty (" + SizeText(outcome.bytes) + ")";
    }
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

  void Done(std::uint64_t bytes) {
    JsonLine json;
    json.Number("device", m_setting.device)
        .Text("command", std::string(CommandName(m_options.command)))
        .Bool("ok", true)
        .Number("bytes", static_cast<std::int64_t>(bytes))
        .Seconds("seconds", m_host.Seconds())
        .Number("differences", 0);
    m_result.json = json.str();
  }

  void Fail(int exitCode, const std::string& line, const app::ChipOutcome& outcome = {}) {
    m_result.exitCode = exitCode;
    m_result.error = line;
    JsonLine json;
    json.Number("device", m_setting.device)
        .Text("command", std::string(CommandName(m_options.command)))
        .Bool("ok", false)
        .Number("bytes", static_cast<std::int64_t>(outcome.bytes))
        .Seconds("seconds", m_host.Seconds())
        .Number("differences", outcome.differences)
        .Text("error", line);
    m_result.json = json.str();
  }

  const Options& m_options;
  const JobSetting& m_setting;
  app::ChipLink m_link;
  ConsoleHost m_host;
  JobResult m_result;
};

}  // namespace

JobResult RunJob(const Options& options, const app::ChipLink& binding, const JobSetting& setting, Console& console) {
  return Job(options, binding, setting, console).Run();
}

}  // namespace brevix::cli
