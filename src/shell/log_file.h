#pragma once
// The desktop program's log: a GUI program on Windows has no console, so the shell's errors
// and warnings go to `kitefin.log` in the data directory, one line each stamped with China
// time, kept under a size bound with one older file (`kitefin.log.1`) beside it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace kitefin {

// "2026-12-18 11:08:09" in UTC+8, whatever the machine's zone.
std::string china_time_stamp(std::int64_t unix_ms);

class LogFile {
 public:
  static constexpr std::uintmax_t kDefaultLimitBytes = 1024 * 1024;
  using Clock = std::function<std::int64_t()>;  // Unix milliseconds

  explicit LogFile(std::filesystem::path file, std::uintmax_t limit_bytes = kDefaultLimitBytes,
                   Clock clock = system_clock_ms);

  // From any thread. Line breaks in `text` become spaces; a write that fails is dropped (a log
  // must never take the program down).
  void error(std::string_view text) { write("error", text); }
  void warning(std::string_view text) { write("warning", text); }
  void info(std::string_view text) { write("info", text); }

  const std::filesystem::path& path() const { return file_; }

  static std::int64_t system_clock_ms();

 private:
  void write(std::string_view level, std::string_view text);
  void rotate_for(std::uintmax_t incoming);

  std::filesystem::path file_;
  std::uintmax_t limit_;
  Clock clock_;
  std::mutex mutex_;
};

}  // namespace kitefin
