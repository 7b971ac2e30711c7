// Device-control definitions in text, the two forms a user types:
//   "baud=9600 parity=N data=8 stop=1"   key=value tokens, keys in any case
//   "9600,n,8,1"                         baud,parity,data,stop[,x|p]
// either after an optional "COMn:" or "COMn " prefix.
#pragma once

#include <string_view>

#include "platform/serial/records.h"

namespace brevix::platform::serial {

// Parses `definition` into `dcb`. The parse works on a copy: on failure
// `dcb` is left exactly as it was. On success DCBlength is set to the
// record's size and only the fields that the definition names change, plus
// these: the old form always sets the flow fields (none: no XON/XOFF, no
// CTS/DSR flow, DTR and RTS on; x: XON/XOFF; p: CTS and DSR flow, DTR and RTS
// handshake); the new form without "stop=" sets two stop bits at 110 baud
// and one otherwise. Parity is set, never fParity. Short baud values expand
// in both forms (11, 30, 60 times 10; 12, 24, 48, 96 times 100; 19 is
// 19200). A definition with nothing after the prefix fails.
bool buildCommDCB(std::string_view definition, DCB& dcb);

}  // namespace brevix::platform::serial
