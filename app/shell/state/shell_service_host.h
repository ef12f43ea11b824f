// The shell's side of the service client's host: the device information from
// AppSetting, log lines on the console, error texts from L10n.
#pragma once

namespace zantaro::shell {

// Installs the shell as the service client's host; the application does it
// once before the first request, tests in their fixtures.
void installServiceHost();

}  // namespace zantaro::shell
