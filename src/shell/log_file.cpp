/*
 * Appends stamped lines to a log file, moving it aside first when the next line would push it over
 * the limit. The file is reopened for each line, so a rename between writes needs no handle kept
 * in step.
 */
#include "shell/log_file.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace kitefin {

std::string china_time_stamp(std::int64_t unix_ms) {
  using namespace std::chrono;
  // Flooring keeps times before 1970 in order: 0 gives 1970-01-01 08:00:00 and -1 gives 07:59:59.
  // The eight hours are added before the day is split off, so 20:00 UTC lands on the next date at
  // 04:00.
  const auto china = sys_seconds(floor<seconds>(milliseconds(unix_ms))) + hours(8);
  const auto day = floor<days>(china);
  const year_month_day date(day);
  const hh_mm_ss time(china - day);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02lld", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()));
  return text;
}

LogFile::LogFile(std::filesystem::path file, std::uintmax_t limit_bytes, Clock clock)
    : file_(std::move(file)), limit_(limit_bytes), clock_(std::move(clock)) {}

std::int64_t LogFile::system_clock_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void LogFile::write(std::string_view level, std::string_view text) {
  std::string line = china_time_stamp(clock_()) + " " + std::string(level) + " ";
  for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';

  // Held over the size check, the rename and the append, so two threads cannot both rotate or
  // write between those steps.
  const std::lock_guard lock(mutex_);
  rotate_for(line.size());
  std::ofstream out(file_, std::ios::binary | std::ios::app);
  out << line;
}

// The file at its bound becomes the one older file, replacing the one before.
void LogFile::rotate_for(std::uintmax_t incoming) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file_, ec);
  // With a limit of 100 and 95 bytes present, 5 more still fit but 6 rotate. A missing file
  // reports an error and needs no rotation. An empty one is never moved, so a line longer than the
  // limit is still written.
  if (ec || size == 0 || size + incoming <= limit_) return;
  std::filesystem::path older = file_;
  older += ".1";
  // If the rename fails, the error is dropped and lines keep going to the current file, past the
  // limit.
  std::filesystem::rename(file_, older, ec);
}

}  // namespace kitefin
