/*
 * Stores secrets either in a JSON file or through libsecret, behind the one SecretStore interface.
 * make_secret_store probes the service and picks the implementation. The file version reads the
 * whole document for each operation and, on a change, writes it whole to a temporary file that
 * then replaces the old one. The service version holds no state and makes one blocking libsecret
 * call per operation.
 */
#include "lib/store/secrets.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

namespace kitefin {

namespace {

// Reads errno, so it must run before another call can change it.
std::string system_error_text() { return std::strerror(errno); }

// The mutex covers the whole read, change and write of set, so two threads using one object cannot
// lose each other's update. It does not cover other objects or processes.
class FileSecretStore final : public SecretStore {
 public:
  explicit FileSecretStore(std::filesystem::path dir) : dir_(std::move(dir)), file_(dir_ / "secrets.json") {}

  Result<std::optional<std::string>> get(const std::string& name) override {
    std::lock_guard lock(mutex_);
    auto all = read_all();
    if (!all) return Error{"读取密钥失败: " + all.error()};
    auto it = all->find(name);
    // A member that is not a string is reported as absent, not as an error.
    if (it == all->end() || !it->is_string()) return std::optional<std::string>();
    return std::optional<std::string>(it->get<std::string>());
  }

  Result<void> set(const std::string& name, const std::string& value) override {
    std::lock_guard lock(mutex_);
    auto all = read_all();
    if (!all) return Error{"保存密钥失败: " + all.error()};
    if (value.empty()) {
      // Deleting a name that is not there succeeds without touching the disk.
      if (!all->contains(name)) return {};
      all->erase(name);
    } else {
      (*all)[name] = value;
    }
    auto written = write_all(*all);
    if (!written) return Error{"保存密钥失败: " + written.error()};
    return {};
  }

  const char* backend() const override { return "file"; }

 private:
  // A missing file reads as an empty object, so the first set needs no special case.
  Result<nlohmann::json> read_all() const {
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return nlohmann::json::object();
    std::ifstream in(file_, std::ios::binary);
    if (!in) return Error{system_error_text()};
    std::ostringstream text;
    text << in.rdbuf();
    auto doc = nlohmann::json::parse(text.str(), nullptr, false);
    // Never overwrite a file we cannot read back: the user may want its contents.
    if (doc.is_discarded() || !doc.is_object()) return Error{"密钥文件 " + file_.string() + " 已损坏"};
    return doc;
  }

  Result<void> write_all(const nlohmann::json& doc) const {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    if (ec) return Error{ec.message()};
    const std::string temp = file_.string() + ".tmp";
    // The mode given here applies only when the file is created.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return Error{system_error_text()};
    ::fchmod(fd, 0600);  // a leftover temporary file may have had other bits
    const std::string text = doc.dump();
    std::size_t done = 0;
    // write may take only part of the data: if 60 of 100 bytes go out, the next round sends the
    // remaining 40. A call interrupted by a signal is simply repeated.
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        // The text is taken first because close and unlink may change errno.
        const std::string cause = system_error_text();
        ::close(fd);
        ::unlink(temp.c_str());
        return Error{cause};
      }
      done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
      const std::string cause = system_error_text();
      ::unlink(temp.c_str());
      return Error{cause};
    }
    // The rename replaces the old file in one step, so a reader finds either the old document or
    // the new one. The temporary file lies in the same directory, since a rename cannot cross file
    // systems.
    if (::rename(temp.c_str(), file_.c_str()) != 0) {
      const std::string cause = system_error_text();
      ::unlink(temp.c_str());
      return Error{cause};
    }
    return {};
  }

  // Must stay declared before file_, whose initializer reads it; members are initialized in
  // declaration order.
  std::filesystem::path dir_;
  std::filesystem::path file_;
  std::mutex mutex_;
};

// Built once and kept for the life of the process, so the pointer stays valid. The zeroed entries
// after the first attribute end the list.
const SecretSchema* kitefin_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.kitefin.orla.Secret";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// Frees the GError on every way out of a function. GLib expects the pointer to be null when a call
// starts, so use a new holder for each call.
struct GErrorHolder {
  GError* error = nullptr;
  ~GErrorHolder() {
    if (error) g_error_free(error);
  }
  std::string text() const { return error && error->message ? error->message : "未知错误"; }
};

class ServiceSecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> get(const std::string& name) override {
    GErrorHolder err;
    // The attribute pairs are variadic and end with a null pointer. No match also returns null but
    // sets no error, which is why the error is tested before the value.
    gchar* value = secret_password_lookup_sync(kitefin_schema(), nullptr, &err.error, "name", name.c_str(), nullptr);
    if (err.error) return Error{"读取密钥失败: " + err.text()};
    if (!value) return std::optional<std::string>();
    // Copies the text before libsecret's own buffer is released.
    std::optional<std::string> out(value);
    secret_password_free(value);
    return out;
  }

  Result<void> set(const std::string& name, const std::string& value) override {
    GErrorHolder err;
    if (value.empty()) {
      // Finding nothing to clear sets no error, so deleting an absent secret succeeds.
      secret_password_clear_sync(kitefin_schema(), nullptr, &err.error, "name", name.c_str(), nullptr);
    } else {
      const std::string label = "kitefin: " + name;
      secret_password_store_sync(kitefin_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                                 &err.error, "name", name.c_str(), nullptr);
    }
    if (err.error) return Error{"保存密钥失败: " + err.text()};
    return {};
  }

  const char* backend() const override { return "secret-service"; }
};

// Tries a real lookup. The probe entry need not exist: only an error counts as unreachable, and a
// missing entry sets none.
bool secret_service_reachable() {
  // Without a session bus, GLib would try to autolaunch one; a desktop session always has it.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) return false;
  GErrorHolder err;
  gchar* value =
      secret_password_lookup_sync(kitefin_schema(), nullptr, &err.error, "name", "__kitefin_probe__", nullptr);
  if (value) secret_password_free(value);
  return err.error == nullptr;
}

}  // namespace

std::unique_ptr<SecretStore> make_file_secret_store(std::filesystem::path dir) {
  return std::make_unique<FileSecretStore>(std::move(dir));
}

// The choice is made once, here; the returned store does not switch to the other kind if a later
// call fails.
std::unique_ptr<SecretStore> make_secret_store(const std::filesystem::path& data_dir) {
  if (secret_service_reachable()) return std::make_unique<ServiceSecretStore>();
  return make_file_secret_store(data_dir);
}

}  // namespace kitefin
