// Whole reads and writes of a file descriptor and the text of a failed call,
// shared by the files the core and the application keep.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zantaro::file_io {

// "what: <the text of errno>".
std::string errnoText(std::string_view what);

// Writes every byte, going on after interrupted and partial writes. False
// when a write failed; errno then says why.
bool writeAll(int fd, std::string_view bytes);

// Appends every byte up to the end to `bytes`, going on after interrupted
// reads. False when a read failed; errno then says why.
bool readAll(int fd, std::string& bytes);

// The whole file, opened close-on-exec (the core's descriptors all are);
// nothing when it could not be opened or read, errno then saying why.
std::optional<std::string> readFile(const std::string& path);

}  // namespace zantaro::file_io
