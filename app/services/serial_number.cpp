#include "app/services/serial_number.h"

#include <optional>
#include <vector>

#include "app/services/service_commands.h"
#include "platform/ui/prompter.h"

namespace brevix::app {

SerialNumberResult ReadSerialNumber(platform::File& productData, const ByteTable& inverse) {
  const std::optional<std::vector<std::uint8_t>> read = ReadProductDataBytes(productData);
  if (!read) return {SerialLookup::Unreadable, {}};
  const std::vector<std::uint8_t>& stored = *read;
  // The trailer is the checksum, not text: only the body is searched.
  const std::size_t body = stored.size() >= kProductDataTrailerSize ? stored.size() - kProductDataTrailerSize : 0;
  const std::vector<std::uint8_t> plain = Descramble(std::span(stored).first(body), inverse);
  const std::optional<std::string> serial = ExtractSerialNumber(plain);
  if (!serial) return {SerialLookup::NoMarkers, {}};
  return {SerialLookup::Found, *serial};
}

// The detection would share the programmer with a command the worker runs,
// so a request during a transfer or while the worker is busy is ignored.
void ServiceCommands::ShowSerialNumber() {
  if (m_host.CommandRunning()) return;
  if (!m_host.ProgrammerAnswers()) {
    m_host.ShowMessage(Tr("device not connected！   "), Tr("Warning"), ui::MB_OK | ui::MB_ICONWARNING);
    return;
  }
  const SerialNumberResult result = ReadSerialNumber(m_products.productData, m_products.inverseSubstitution);
  if (result.lookup != SerialLookup::Found) {
    m_host.ShowStatus(Tr(kSerialMissingStatus), true, false);
    m_host.ShowMessage(Tr(kSerialMissingText), Tr(kSerialBoxCaption), ui::MB_OK | ui::MB_ICONWARNING);
    return;
  }
  m_host.ShowStatus(Tr(kSerialSuccessStatus), false, false);
  m_host.ShowMessage(Tr(kSerialBoxText) + result.serial, Tr(kSerialBoxCaption), ui::MB_OK | ui::MB_ICONINFORMATION);
}

}  // namespace brevix::app
