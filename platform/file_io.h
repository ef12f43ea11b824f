// Whole writes to a file descriptor and the text of a failed call, shared by
// the files the core and the application keep.
#pragma once

#include <string>
#include <string_view>

namespace zantaro::file_io {

// "what: <the text of errno>".
std::string errnoText(std::string_view what);

// Writes every byte, going on after interrupted and partial writes. False
// when a write failed; errno then says why.
bool writeAll(int fd, std::string_view bytes);

}  // namespace zantaro::file_io
