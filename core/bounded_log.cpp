/*
 * Writes flood-prone log lines through a BoundedLines counter, which decides on each call whether
 * a line is written and schedules its delayed calls on the runtime's executor.
 */
#include "bounded_log.h"

#include "runtime.h"
#include "timeouts.h"
#include "utils/logger.h"

#include <boost/asio/steady_timer.hpp>

#include <memory>

namespace zantaro::core {

BoundedLog::BoundedLog(std::string what)
    : lines_(
          std::move(what), [](const std::string& line) { log::line(line); },
          [](std::chrono::milliseconds delay, std::function<void()> call) {
              // The handler captures the timer's shared pointer, which keeps the timer alive until
              // it fires; `call` runs whatever the error code, a cancelled wait included.
              auto timer = std::make_shared<asio::steady_timer>(Runtime::instance().executor(), delay);
              timer->async_wait([timer, call = std::move(call)](boost::system::error_code) { call(); });
          }) {}

void BoundedLog::line(ConnectionId connection, std::string_view line) {
    RefusalLog::Limits limits;
    // The interval is read anew on each call, so a change in Timeouts applies from the next line
    // on.
    limits.interval = Timeouts::current().refusalLogInterval;
    if (lines_.take(limits)) log::line(connection, line);
}

}  // namespace zantaro::core
