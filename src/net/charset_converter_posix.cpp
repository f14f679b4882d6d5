#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>

#include "net/charset_converter.h"

namespace kitefin::net {

namespace {

// One iconv descriptor converting to UTF-8, owned for its lifetime.
class Iconv {
 public:
  explicit Iconv(const char* from) : cd_(iconv_open("UTF-8", from)) {}
  ~Iconv() {
    if (valid()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  void convert(std::string_view in, std::string& out, std::size_t unit) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* in_ptr = const_cast<char*>(in.data());  // iconv's signature; the input is not written
    std::size_t in_left = in.size();
    std::size_t used = out.size();
    out.resize(used + in.size() * 2 + 8);
    while (in_left > 0) {
      char* out_ptr = out.data() + used;
      std::size_t out_left = out.size() - used;
      const std::size_t r = iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left);
      used = static_cast<std::size_t>(out_ptr - out.data());
      if (r != static_cast<std::size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      // EILSEQ, or EINVAL for a sequence cut short: replace and step over it.
      if (out.size() - used < kReplacement.size()) out.resize(out.size() + 16);
      std::copy(kReplacement.begin(), kReplacement.end(), out.begin() + static_cast<std::ptrdiff_t>(used));
      used += kReplacement.size();
      const std::size_t skip = std::min(unit, in_left);
      in_ptr += skip;
      in_left -= skip;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(used);
  }

 private:
  iconv_t cd_;
};

// Descriptors are costly to open and not shareable across threads: one set per thread.
Iconv* converter(const std::string& name) {
  thread_local std::map<std::string, std::optional<Iconv>> cache;
  auto& slot = cache[name];
  if (!slot) slot.emplace(name.c_str());
  return slot->valid() ? &*slot : nullptr;
}

}  // namespace

bool charset_supported(const std::string& charset) { return converter(charset) != nullptr; }

void convert_charset(const std::string& charset, std::string_view in, std::string& out, std::size_t unit) {
  converter(charset)->convert(in, out, unit);
}

}  // namespace kitefin::net
