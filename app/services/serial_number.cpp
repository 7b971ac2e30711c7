#include "app/services/serial_number.h"

#include <vector>

#include "app/window/programmer_dlg.h"
#include "platform/ui/prompter.h"

namespace brevix::app {
namespace {

bool ReadAll(platform::File& file, std::vector<std::uint8_t>& bytes) {
  const std::int64_t size = file.size();
  if (size < 0 || file.seek(0) != 0) return false;
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::int64_t n = file.read(bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

SerialNumberResult ReadSerialNumber(platform::File& productData, const ByteTable& inverse) {
  std::vector<std::uint8_t> stored;
  if (!productData.isOpen() || !ReadAll(productData, stored)) return {SerialLookup::Unreadable, {}};
  // The trailer is the checksum, not text: only the body is searched.
  const std::size_t body = stored.size() >= kProductDataTrailerSize ? stored.size() - kProductDataTrailerSize : 0;
  const std::vector<std::uint8_t> plain = Descramble(std::span(stored).first(body), inverse);
  const std::optional<std::string> serial = ExtractSerialNumber(plain);
  if (!serial) return {SerialLookup::NoMarkers, {}};
  return {SerialLookup::Found, *serial};
}

// The detection would share the programmer with a command the worker runs,
// so a request during a transfer or while the worker is busy is ignored.
void CProgrammerDlg::ShowSerialNumber() {
  if (AnyTransferRunning() || (m_worker && !m_worker->IsIdle())) return;
  if (DetectQuiet() == LINK_NONE) {
    ShowMessage("device not connected！   ", "Warning", ui::MB_OK | ui::MB_ICONWARNING);
    return;
  }
  const SerialNumberResult result = ReadSerialNumber(m_products.productData, m_products.inverseSubstitution);
  if (result.lookup != SerialLookup::Found) {
    ShowStatus(kSerialMissingStatus, true, false);
    ShowMessage(kSerialMissingText, kSerialBoxCaption, ui::MB_OK | ui::MB_ICONWARNING);
    return;
  }
  ShowStatus(kSerialSuccessStatus, false, false);
  ShowMessage(kSerialBoxText + result.serial, kSerialBoxCaption, ui::MB_OK | ui::MB_ICONINFORMATION);
}

}  // namespace brevix::app
