#include "core_error.h"

namespace zantaro::core {

std::string_view wireName(ErrorKind kind) {
    return error_kinds::nameOf(kind);
}

std::string wireText(const CoreError& error) {
    std::string text(wireName(error.kind));
    text += '@';
    text += error.detail;
    return text;
}

}  // namespace zantaro::core
