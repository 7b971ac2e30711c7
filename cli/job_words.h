// qarm_flash's words for what a job found and did: the chip and its
// programmer as detect shows them (in full with --verbose), each device
// call for --verbose, and the line of a command that did its work.
#pragma once

#include <cstdint>
#include <string>

#include "app/chip/chip_link.h"
#include "app/chip/chip_outcome.h"
#include "app/chip/install_layout.h"
#include "cli/options.h"

namespace brevix::cli {

// "16 MiB (25X128)"
std::string ChipSizeText(std::uint64_t size);

// "3.3 V", "1.8 V (needs a 1.8 V adapter on this programmer)"; "" unknown.
std::string ChipVoltageText(const app::ChipIdentity& identity, const app::ProgrammerIdentity& programmer);

// "programmer: CH341A, SPI clock 1.5 MHz", "programmer: simulated, no SPI clock of its own".
std::string ProgrammerLine(const app::ProgrammerIdentity& programmer);

// For --verbose: "chip: W25Q128JV by Winbond, JEDEC EF4018, 16 MiB, 256-byte pages, 2 status registers,
// 2.7-3.6 V, from the chip table".
std::string IdentityInFull(const app::ChipIdentity& identity);
// "programmer: CH347T (ch347 back end), USB 1a86:55db, SPI clock 30 MHz, can be changed".
std::string ProgrammerInFull(const app::ProgrammerIdentity& programmer);
// "back end: sim, as OSTRAVE_BACKEND says"; `named`: given with --backend.
std::string BackendLine(const app::BackendChoice& choice, const std::string& named);
// "XB90T4Read(handle=3, count=8192, address=0x000000) = 1: bytes_read=8192".
std::string DeviceCallText(const app::DeviceCall& call);

// The line of a command that did its work; `seconds` since it began, `cutTo`
// the chip size a larger FILE was cut to (0 when it was not), `where` the
// regions it worked on (" (region 'bios' (...))"; "" for the whole chip).
std::string SuccessLine(const Options& options, const app::ChipOutcome& outcome, double seconds, std::uint64_t cutTo,
                        const std::string& where = "");

}  // namespace brevix::cli
