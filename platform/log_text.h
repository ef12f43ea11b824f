// Text from outside (a peer's executable path, a requested folder, a
// reason that names them) as the updater writes it into root's log: no
// control character of any kind reaches the journal or a terminal raw, so
// none can start a forged line or drive the terminal that shows it.
#pragma once

#include <string>
#include <string_view>

namespace zantaro::updater {

// The line with '\' doubled and, written as \xNN byte by byte: the C0
// controls and DEL, the C1 controls U+0080-U+009F (CSI among them) in their
// UTF-8 form, and every byte that is not part of valid UTF-8 (a lone 0x9B,
// which many terminals take for CSI, above all). Other UTF-8 stays as it is.
std::string escapedForLog(std::string_view line);

}  // namespace zantaro::updater
