// Whatever a sidecar writes is split into lines and each line made into its
// message; no output may crash the reader or make it emit invalid JSON.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "asr/pipe_lines.hpp"
#include "asr/reader_threads.hpp"

using namespace corvella_lib::asr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("sidecar-output", MFD_CLOEXEC);
  if (fd < 0) return 0;
  for (std::size_t written = 0; written < size;) {
    const ssize_t n = ::write(fd, data + written, size - written);
    if (n <= 0) {
      ::close(fd);
      return 0;
    }
    written += static_cast<std::size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);

  PipeLines lines(fd);  // owns fd from here
  std::size_t taken = 0;
  for (;;) {
    auto next = lines.next();
    if (next.kind == PipeLines::Kind::End || next.kind == PipeLines::Kind::ReadFailed) break;
    if (++taken > size + 1) __builtin_trap();  // every line consumes input
    if (next.kind == PipeLines::Kind::TooLong) continue;
    if (next.bytes.size() > kMaxLineBytes || next.bytes.find('\n') != std::string::npos) __builtin_trap();
    const std::string err = stderr_message(next.bytes);
    if (!nlohmann::json::accept(err)) __builtin_trap();
    if (auto out = stdout_message(std::move(next.bytes))) {
      if (!nlohmann::json::accept(*out)) __builtin_trap();
    }
  }
  return 0;
}
