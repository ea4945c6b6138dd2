#pragma once

// A session D-Bus daemon of a test's own, so nothing a test does reaches the
// developer's desktop session. It stops when this object goes.

#include "util/fd.hpp"
#include "util/process.hpp"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace testing_support {

class PrivateSessionBus {
public:
    // Runs the daemon in `folder` with `environment` (its session bus address left out).
    PrivateSessionBus(std::filesystem::path const& folder, util::Environment environment) {
        environment.erase("DBUS_SESSION_BUS_ADDRESS");
        util::SpawnOptions bus;
        bus.program = "/usr/bin/dbus-daemon";
        bus.args = {"--session", "--nofork", "--nopidfile", "--print-address=1"};
        bus.folder = folder;
        bus.environment = std::move(environment);
        bus.standard_output = util::Stdio::pipe;
        bus.standard_error = util::Stdio::null;
        bus.session = util::Session::new_session;
        auto child = util::spawn(bus);
        if (!child) throw std::runtime_error("dbus-daemon: " + child.error());
        daemon_.emplace(std::move(*child));
        auto out = daemon_->take_stdout();
        std::string line;
        while (line.find('\n') == std::string::npos) {
            auto chunk = util::read_some(out.get(), 256);
            if (!chunk || chunk->empty()) throw std::runtime_error("dbus-daemon printed no address");
            line += *chunk;
        }
        address_ = line.substr(0, line.find('\n'));
    }

    ~PrivateSessionBus() {
        if (daemon_) (void)daemon_->terminate(util::Termination::kill_group);
    }

    PrivateSessionBus(PrivateSessionBus const&) = delete;
    PrivateSessionBus& operator=(PrivateSessionBus const&) = delete;

    [[nodiscard]] std::string const& address() const { return address_; }

private:
    std::optional<util::Child> daemon_;
    std::string address_;
};

}  // namespace testing_support
