/*
 * Builds the end record of a refused or a relayed client connection, and the close line each
 * leaves in the log.
 */
#include "proxy/connection_end.h"

namespace zantaro::core::proxy {

ConnectionEnd relayed(const RelayEnd& end) {
    // For example, a source that reached its end gives "relay read ended (End of file)".
    ConnectionEnd ended(std::string(end.readSide ? "relay read ended" : "relay write failed") + " (" +
                        end.error.message() + ")");
    ended.fromClient = end.fromClient;
    ended.toClient = end.toClient;
    return ended;
}

ConnectionEnd refusal(std::string reason) {
    ConnectionEnd ended(std::move(reason));
    ended.refused = true;
    return ended;
}

std::string closeLine(std::string_view client, const ConnectionEnd& end, std::chrono::milliseconds duration) {
    std::string line = "conn ";
    line.append(client);
    line += " closed: ";
    // A connection that ended with no reason reads "done".
    line += end.reason.empty() ? "done" : end.reason;
    line += "; " + std::to_string(end.fromClient) + " bytes from the client, " + std::to_string(end.toClient) +
            " to it; " + std::to_string(duration.count()) + " ms";
    return line;
}

}  // namespace zantaro::core::proxy
