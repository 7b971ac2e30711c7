#include "app/chip/detection.h"

#include "app/chip/chip_host.h"
#include "app/chip/chip_link.h"
#include "app/chip/chip_texts.h"
#include "app/chip/chip_types.h"
#include "platform/ui/prompter.h"

namespace brevix::app {

namespace {

// The chip's name as the last line of a box; nothing when the library did
// not describe it.
std::string NameLine(ChipLink& link) {
  const std::string name = ChipNameText(link.Identity());
  return name.empty() ? "" : "\r\n" + name;
}

}  // namespace

// A chip whose size nothing tells is said in red: the size shown would be
// the selection's, not the chip's.
int DetectQuiet(ChipLink& link, ChipHost& host) {
  const int state = link.Connect(host);
  link.Close();
  switch (state) {
    case LINK_NONE:
      host.ShowStatus("device not connected...", true, true);
      break;
    case LINK_DEVICE:
      host.ShowStatus("device connected,no chip...", true, true);
      break;
    default:
      if (!link.SizeKnown()) {
        host.ShowStatus(kSizeUnknownStatus, true, true);
      } else if (link.PickBeyondReach()) {
        host.ShowStatus(kBeyondReachStatus, true, true);
      } else {
        host.ShowStatus("device connected，find" + SizeText(link.m_chipSize) + "chip", false, false);
      }
      break;
  }
  return state;
}

int DetectReport(ChipLink& link, ChipHost& host) {
  const int state = link.Connect(host);
  link.Close();
  switch (state) {
    case LINK_NONE:
      host.ShowStatus("device not connected...", true, false);
      host.ShowMessage("device not connected!    ", "Warning", ui::MB_OK | ui::MB_ICONEXCLAMATION);
      break;
    case LINK_DEVICE:
      host.ShowStatus("device connected,chip not connected...", true, false);
      host.ShowMessage("device connected,chip not connected!    ", "Warning", ui::MB_OK | ui::MB_ICONEXCLAMATION);
      break;
    default: {
      if (!link.SizeKnown() || link.PickBeyondReach()) {
        const bool unknown = !link.SizeKnown();
        host.ShowStatus(unknown ? kSizeUnknownStatus : kBeyondReachStatus, true, false);
        host.ShowMessage((unknown ? kSizeUnknownBox : kBeyondReachBox) + NameLine(link), "chip info",
                         ui::MB_OK | ui::MB_ICONEXCLAMATION);
        break;
      }
      const std::uint32_t size = link.m_chipSize;
      host.ShowStatus("device connected，find " + SizeText(size) + " chip   ", false, false);
      host.ShowMessage("device connected，find     \r\nchip capa:" + SizeText(size) + " " + BitsText(size) +
                           NameLine(link),
                       "chip info", ui::MB_OK | ui::MB_ICONINFORMATION);
      break;
    }
  }
  return state;
}

}  // namespace brevix::app
