#pragma once

#include <cstdint>
#include <string>

#include "platform/file_scope.hpp"
#include "platform/invoke.hpp"
#include "platform/result.hpp"

namespace corvella::platform {

// A whole-file read refuses anything larger, before reading it: a script of
// that size is a mistake, and the page would hold it several times over.
inline constexpr uint64_t kMaxReadFileBytes = uint64_t{128} << 20;

// The bytes of the file at `path`, which must be the very file that was
// picked, however the path leads to it now; a read that can't be shown to
// be of that file is refused. Refuses what is not a regular file and what is
// larger than `limit`, saying how large it is.
Result<Bytes> read_picked_file(const std::string& path, const PickedFile& picked, uint64_t limit = kMaxReadFileBytes);

// "200.0 MiB"-style size for error texts.
std::string describe_size(uint64_t bytes);

}  // namespace corvella::platform
