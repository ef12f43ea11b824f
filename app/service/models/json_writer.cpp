/*
 * Compact dump: indent -1 adds no whitespace, and replace avoids a UTF-8 throw.
 */
#include "service/models/json_writer.h"

namespace zantaro::models {

std::string dumpJson(const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace zantaro::models
