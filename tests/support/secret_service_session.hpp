#pragma once

// A private Secret Service for tests: a session D-Bus daemon and gnome-keyring (secrets
// component, unlocked with a throwaway password) with their data in a temp folder.
// One per test process, started on first use and stopped at exit, because libsecret
// keeps its bus connection for the life of the process. Sets DBUS_SESSION_BUS_ADDRESS
// (and XDG_RUNTIME_DIR for the daemons) so the real user keyring is never touched.

#include "support/private_session_bus.hpp"
#include "util/fd.hpp"
#include "util/process.hpp"
#include "util/settings.hpp"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include <stdlib.h>

namespace testing_support {

class SecretServiceSession {
public:
    static SecretServiceSession& shared() {
        static SecretServiceSession session;
        return session;
    }

    [[nodiscard]] std::string const& bus_address() const { return address_; }

    SecretServiceSession(SecretServiceSession const&) = delete;
    SecretServiceSession& operator=(SecretServiceSession const&) = delete;

    ~SecretServiceSession() {
        if (keyring_) (void)keyring_->terminate(util::Termination::kill_group);
        keyring_.reset();
        bus_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    SecretServiceSession() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zandrel-keyring-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        std::filesystem::create_directories(folder_ / "data");
        std::filesystem::create_directories(folder_ / "runtime");
        std::filesystem::permissions(folder_ / "runtime", std::filesystem::perms::owner_all);

        util::Environment environment = util::environment_snapshot();
        environment.erase("DBUS_SESSION_BUS_ADDRESS");
        environment["HOME"] = folder_.string();
        environment["XDG_DATA_HOME"] = (folder_ / "data").string();
        environment["XDG_RUNTIME_DIR"] = (folder_ / "runtime").string();

        bus_.emplace(folder_, environment);
        address_ = bus_->address();
        environment["DBUS_SESSION_BUS_ADDRESS"] = address_;

        util::SpawnOptions keyring;
        keyring.program = "/usr/bin/gnome-keyring-daemon";
        keyring.args = {"--unlock", "--components=secrets", "--foreground"};
        keyring.folder = folder_;
        keyring.environment = environment;
        keyring.standard_input = util::Stdio::pipe;
        keyring.standard_output = util::Stdio::null;
        keyring.standard_error = util::Stdio::null;
        keyring.session = util::Session::new_session;
        auto keyring_child = util::spawn(keyring);
        if (!keyring_child) throw std::runtime_error("gnome-keyring-daemon: " + keyring_child.error());
        keyring_.emplace(std::move(*keyring_child));
        {
            auto input = keyring_->take_stdin();
            (void)util::write_all(input.get(), "test-keyring-password");
        }

        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (folder_ / "runtime").c_str(), 1);
        wait_for_secrets_name(environment);
    }

    // The keyring owns org.freedesktop.secrets once it is ready to answer.
    void wait_for_secrets_name(util::Environment const& environment) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            util::SpawnOptions ask;
            ask.program = "/usr/bin/dbus-send";
            ask.args = {"--session",
                        "--print-reply",
                        "--dest=org.freedesktop.DBus",
                        "/org/freedesktop/DBus",
                        "org.freedesktop.DBus.NameHasOwner",
                        "string:org.freedesktop.secrets"};
            ask.folder = folder_;
            ask.environment = environment;
            auto answer = util::run_captured(ask, std::chrono::seconds(10));
            if (answer && answer->standard_output.find("boolean true") != std::string::npos) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("gnome-keyring did not take org.freedesktop.secrets");
    }

    std::filesystem::path folder_;
    std::string address_;
    std::optional<PrivateSessionBus> bus_;
    std::optional<util::Child> keyring_;
};

}  // namespace testing_support
