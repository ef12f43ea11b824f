#include "kit_console.h"

#include <cstdio>

namespace zantaro::kit {

void KitConsole::printLine(const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace zantaro::kit
