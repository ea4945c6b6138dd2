// The headless application as a real process, started under the usual desktop
// limit of 1024 open descriptors: it raises its own to its hard limit, and the
// programs it starts get the limit it was given.

#include "support/app_process.hpp"
#include "support/descriptor_limit.hpp"
#include "util/files.hpp"
#include "util/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using util::Json;

// The soft limit of open descriptors of a running process, as the system shows it.
rlim_t soft_descriptor_limit(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string prefix = "Max open files";
    for (std::string line; std::getline(limits, line);) {
        if (!line.starts_with(prefix)) continue;
        std::istringstream values(line.substr(prefix.size()));
        rlim_t soft = 0;
        values >> soft;
        return soft;
    }
    return 0;
}

void write_file(fs::path const& path, std::string const& text, fs::perms mode = fs::perms(0644)) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(util::write_file(path, text));
    fs::permissions(path, mode);
}

}  // namespace

TEST(DescriptorLimit, TheApplicationRaisesItsOwnAndItsProgramsStartWithTheOneItWasGiven) {
    testing_support::SoftDescriptorLimit given(1024);
    if (given.hard() <= 1024) GTEST_SKIP() << "the hard limit leaves nothing to raise";
    util_test::TempFolder folder;
    write_file(folder / "repo/scripts/prospects.mts", "// stand-in\n");
    // A stand-in for the app-owned Node.js that tells the limit it started with.
    write_file(folder / "data/app.zandrel.desktop/toolchain/node/node-v22.22.3-linux-x64/bin/node",
               "#!/bin/sh\nulimit -Sn\n", fs::perms(0755));
    fs::create_directories(folder / "home");
    fs::create_directories(folder / "work");
    auto nowhere = "http://127.0.0.1:9";
    testing_support::AppProcess app(fs::path(ZANDREL_BINARY_DIR) / "zandrel-headless", folder / "work",
                                    {{"HOME", (folder / "home").string()},
                                     {"XDG_DATA_HOME", (folder / "data").string()},
                                     {"ZDR_NODE_VERSION", "22.22.3"},
                                     {"ZANDREL_NODE_DIST_URL", nowhere},
                                     {"ZANDREL_CLAUDE_RELEASES_URL", nowhere},
                                     {"ZANDREL_REPO_DIR", (folder / "repo").string()}});

    auto check = [&](std::string const& run) {
        EXPECT_EQ(soft_descriptor_limit(app.pid()), given.hard())
            << run << ": the application kept the limit it was given";
        auto answer = app.call("engine", {{"args", Json::array({"stats"})}});
        ASSERT_EQ(answer["ok"], true) << answer.dump();
        EXPECT_EQ(answer["value"], "1024\n") << run;
    };
    check("first run");
    // The restarted application is given what this one was, and raises it again.
    (void)app.call("plugin:process|restart", {});
    app.wait_ready();
    check("after a restart");
}
