#include "setup_fixture.hpp"

#include "setup/full_disk_access.hpp"

using namespace setup_test;

using FullDiskAccess = SetupTest;

namespace {
std::string const granted_message =
    "Full Disk Access is granted \u2014 builds run without macOS permission interruptions.";
}

TEST_F(FullDiskAccess, LinuxHasNoGate) {
    auto status = setup::full_disk_access_status();
    EXPECT_EQ(
        setup::to_json(status).dump(),
        util::Json({{"supported", true}, {"enforced", false}, {"granted", true}, {"message", granted_message}}).dump());
    EXPECT_TRUE(setup::full_disk_access_gate());
}

TEST_F(FullDiskAccess, TheProbeAndTheSwitchDecideWhereAGateExists) {
    auto probe = root() / "TCC.db";
    env.set("ZANDREL_FDA_PROBE_PATH", probe.string());
    EXPECT_TRUE(setup::full_disk_access_enforced());
    EXPECT_FALSE(setup::full_disk_access_granted());
    EXPECT_EQ(error_text(setup::full_disk_access_gate()), std::string(setup::full_disk_access_gate_message));
    EXPECT_TRUE(setup::full_disk_access_status().message.starts_with("Grant Full Disk Access so website builds"));

    struct Case {
        std::string value;
        bool enforced;
    };
    for (auto const& [value, enforced] :
         std::vector<Case>{{"1", false}, {"true", true}, {"01", true}, {"1 ", true}, {"0", true}}) {
        env.set("ZANDREL_DISABLE_FDA_GATE", value);
        EXPECT_EQ(setup::full_disk_access_enforced(), enforced) << "'" << value << "'";
    }
    // Turned off, the status still reports the real probe.
    env.set("ZANDREL_DISABLE_FDA_GATE", "1");
    EXPECT_FALSE(setup::full_disk_access_status().granted);
    EXPECT_TRUE(setup::full_disk_access_gate());

    env.unset("ZANDREL_DISABLE_FDA_GATE");
    write_text(probe, "db");
    EXPECT_TRUE(setup::full_disk_access_granted());
    EXPECT_EQ(setup::full_disk_access_status().message, granted_message);
    EXPECT_TRUE(setup::full_disk_access_gate());
    // An unreadable probe is not granted (root can read anything, so only check as others).
    if (::geteuid() != 0) {
        fs::permissions(probe, fs::perms::none);
        EXPECT_FALSE(setup::full_disk_access_granted());
    }
}

TEST_F(FullDiskAccess, OpeningTheSettingsPaneGoesThroughTheOpener) {
    auto opened = install_opener();
    ASSERT_TRUE(setup::open_full_disk_access_settings());
    EXPECT_EQ(lines_of(opened),
              std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"});
    install_opener(1);
    EXPECT_TRUE(error_text(setup::open_full_disk_access_settings()).starts_with("failed to open System Settings: "));
    env.set("ZANDREL_OPENER", (root() / "no-such-opener").string());
    EXPECT_TRUE(error_text(setup::open_full_disk_access_settings()).starts_with("failed to open System Settings: "));
}
