// The Secret Service credential store through libsecret's password functions.
#include "client/platform/credentials/secret_service_store.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace corvanta {
namespace {

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct PasswordFree {
  void operator()(gchar* password) const { secret_password_free(password); }  // wipes it
};
using PasswordPtr = std::unique_ptr<gchar, PasswordFree>;

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using CancellablePtr = std::unique_ptr<GCancellable, ObjectUnref>;

// The attributes secret-tool uses for "service X username Y": a generic schema whose
// name is not matched, so items stored by hand are found as well.
const SecretSchema* entry_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.freedesktop.Secret.Generic";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// Cancels the blocking call it guards when that call outlives the time limit.
class CallTimeLimit {
 public:
  explicit CallTimeLimit(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
    watchdog_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
        expired_ = true;
        g_cancellable_cancel(cancellable_.get());
      }
    });
  }
  CallTimeLimit(const CallTimeLimit&) = delete;
  CallTimeLimit& operator=(const CallTimeLimit&) = delete;
  ~CallTimeLimit() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    watchdog_.join();
  }

  GCancellable* cancellable() const { return cancellable_.get(); }
  bool expired() {
    std::lock_guard lock(mutex_);
    return expired_;
  }

 private:
  CancellablePtr cancellable_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  bool expired_ = false;
  std::thread watchdog_;
};

CredentialResult failure(const ErrorPtr& error, CallTimeLimit& limit, std::chrono::milliseconds time_limit) {
  CredentialResult result;
  result.status = CredentialStatus::failed;
  if (limit.expired()) {
    result.error = "the Secret Service did not answer within " + std::to_string(time_limit.count()) + " ms";
  } else {
    result.error = error ? error->message : "the Secret Service failed without a reason";
  }
  return result;
}

}  // namespace

SecretServiceCredentialStore::SecretServiceCredentialStore(std::string service, std::chrono::milliseconds time_limit)
    : service_(std::move(service)), time_limit_(time_limit) {}

CredentialResult SecretServiceCredentialStore::store(std::string_view entry, std::string_view secret) {
  const std::string name(entry);
  const std::string password(secret);
  const std::string label = service_ + " " + name;
  CallTimeLimit limit(time_limit_);
  GError* raw = nullptr;
  const gboolean stored = secret_password_store_sync(entry_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                     password.c_str(), limit.cancellable(), &raw, "service",
                                                     service_.c_str(), "username", name.c_str(), nullptr);
  const ErrorPtr error(raw);
  if (!stored || error) return failure(error, limit, time_limit_);
  return {CredentialStatus::ok, {}, std::nullopt};
}

CredentialResult SecretServiceCredentialStore::read(std::string_view entry) {
  const std::string name(entry);
  CallTimeLimit limit(time_limit_);
  GError* raw = nullptr;
  const PasswordPtr password(secret_password_lookup_sync(entry_schema(), limit.cancellable(), &raw, "service",
                                                         service_.c_str(), "username", name.c_str(), nullptr));
  const ErrorPtr error(raw);
  if (error) return failure(error, limit, time_limit_);
  if (!password) return {CredentialStatus::not_found, {}, std::nullopt};
  return {CredentialStatus::ok, {}, std::string(password.get())};
}

CredentialResult SecretServiceCredentialStore::remove(std::string_view entry) {
  const std::string name(entry);
  CallTimeLimit limit(time_limit_);
  GError* raw = nullptr;
  const gboolean removed = secret_password_clear_sync(entry_schema(), limit.cancellable(), &raw, "service",
                                                      service_.c_str(), "username", name.c_str(), nullptr);
  const ErrorPtr error(raw);
  if (error) return failure(error, limit, time_limit_);
  if (!removed) return {CredentialStatus::not_found, {}, std::nullopt};
  return {CredentialStatus::ok, {}, std::nullopt};
}

CredentialStore& default_credential_store() {
  static SecretServiceCredentialStore store;
  return store;
}

}  // namespace corvanta
