// A Secret Service that takes its name on the bus and then never answers, as a hung
// keyring daemon does: each call must give up at the store's time limit with a reason
// instead of blocking the user-interface thread for the bus's own 25 s timeout.
// The bus is a private dbus-daemon of this test; no D-Bus activation can start a real
// keyring behind it.
#include "client/config/config_manager.hpp"
#include "client/platform/credentials/secret_service_store.hpp"

#include "tests/config/temp_folder.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace corvanta {
namespace {

using testing::TempFolder;

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// Drops every method call that reaches this connection: nothing is ever answered.
GDBusMessage* swallow_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

class UnansweredSecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto config = temp.path() / "bus.conf";
    testing::write_file(config,
                        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                        "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                        "<busconfig><type>session</type><listen>unix:dir=" +
                            temp.path().string() +
                            "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                            "<allow own=\"*\"/></policy></busconfig>\n");
    int address_pipe[2];
    ASSERT_EQ(::pipe(address_pipe), 0);
    daemon_ = ::fork();
    if (daemon_ == 0) {
      ::close(address_pipe[0]);
      const std::string fd = std::to_string(address_pipe[1]);
      const std::string config_arg = "--config-file=" + config.string();
      const std::string print_arg = "--print-address=" + fd;
      ::execlp("dbus-daemon", "dbus-daemon", config_arg.c_str(), "--nofork", print_arg.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(address_pipe[1]);
    std::string address;
    char c = 0;
    while (::read(address_pipe[0], &c, 1) == 1 && c != '\n') address += c;
    ::close(address_pipe[0]);
    ASSERT_FALSE(address.empty()) << "dbus-daemon did not start";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    GError* error = nullptr;
    service_.reset(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    ASSERT_TRUE(service_) << (error ? error->message : "");
    g_dbus_connection_add_filter(service_.get(), swallow_calls, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        service_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    ASSERT_TRUE(reply) << (error ? error->message : "");
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    ASSERT_EQ(result, 1u) << "the name is ours";
  }

  void TearDown() override {
    service_.reset();
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      ::waitpid(daemon_, nullptr, 0);
    }
  }

  TempFolder temp;
  pid_t daemon_ = -1;
  std::unique_ptr<GDBusConnection, Unref> service_;
};

TEST_F(UnansweredSecretServiceTest, CallsGiveUpAtTheTimeLimit) {
  SecretServiceCredentialStore store("Corvanta", std::chrono::milliseconds(300));
  const CredentialResult results[] = {store.read("s|a"), store.store("s|a", "pw"), store.remove("s|a")};
  for (const auto& result : results) {
    EXPECT_EQ(result.status, CredentialStatus::failed);
    EXPECT_EQ(result.error, "the Secret Service did not answer within 300 ms");
    EXPECT_FALSE(result.secret);
  }
}

}  // namespace
}  // namespace corvanta
