// Updating the real application in the real window, against the offline
// mode's update feed: the title bar offers the next release, its button
// installs it with a percentage over the installed application folder, and
// the restart it then offers starts the new version in the same process.

#include "e2e/desktop.hpp"
#include "e2e/frame.hpp"
#include "e2e/offline_services.hpp"
#include "e2e/pictures.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <set>

using e2e::Desktop;
using e2e::DesktopApp;
using e2e::eventually;
using e2e::Json;
using e2e::OfflineServices;
using e2e::SecretService;
using e2e::title_bar;

namespace {

namespace fs = std::filesystem;

// Every file of a folder with a hash of its bytes: what "this folder is that release" compares.
std::map<std::string, std::size_t> listing(fs::path const& folder) {
    std::map<std::string, std::size_t> files;
    for (auto const& entry : fs::recursive_directory_iterator(folder)) {
        std::size_t hash = 0;
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            hash = std::hash<std::string>{}(std::string(std::istreambuf_iterator<char>(in), {}));
        }
        files[entry.path().lexically_relative(folder).string()] = hash;
    }
    return files;
}

}  // namespace

TEST(Update, TheTitleBarOffersTheNextReleaseInstallsItAndRestartsIntoIt) {
    auto& desktop = Desktop::shared();
    SecretService keyring(desktop);
    OfflineServices services(desktop);
    auto settings = services.settings();

    // The application installed as a user has it: its folder of its own.
    auto installed = desktop.root() / "update-apps/Zandrel";
    fs::create_directories(installed.parent_path());
    fs::copy(fs::path(ZANDREL_APP).parent_path(), installed,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    auto next_release = fs::path(ZANDREL_APP).parent_path().parent_path() / "next-release/gtk/Zandrel";
    auto published = e2e::http_request("POST", services.url("updates") + "/admin/publish",
                                       Json{{"folder", next_release.string()}, {"version", "0.1.32"}},
                                       settings["ZANDREL_UPDATER_CA_FILE"]);
    ASSERT_EQ(published.status, 200) << published.body.dump();

    auto program = (installed / "zandrel").string();
    DesktopApp app(desktop, settings, e2e::Launch{program, {"--automation"}, program});
    e2e::sign_in_by_clicking(app);
    auto pid = app.process().pid();

    // The check shortly after start finds the release without any user action.
    Json bar;
    ASSERT_TRUE(eventually(
        [&] {
            bar = title_bar(app);
            return bar.is_object() && bar["update"] == "Update available v0.1.32";
        },
        std::chrono::seconds(60)))
        << bar.dump() << "; see " << app.log();
    EXPECT_EQ(bar["version"], "v0.1.31");

    auto before = listing(installed);
    std::string refusal;
    ASSERT_TRUE(e2e::dismiss_setup_dialog(app, &refusal)) << refusal;
    ASSERT_TRUE(
        e2e::click_when_clickable(app, "//header//button[normalize-space(.)='Update available v0.1.32']", &refusal))
        << refusal;
    std::set<std::string> labels;
    ASSERT_TRUE(eventually(
        [&] {
            bar = title_bar(app);
            if (bar["update"].is_string()) labels.insert(bar["update"].get<std::string>());
            return bar["update"] == "Restart to update";
        },
        std::chrono::minutes(3)))
        << bar.dump() << "; see " << app.log();
    EXPECT_FALSE(bar["disabled"].get<bool>());
    EXPECT_EQ(listing(installed), listing(next_release)) << "the installed folder holds the new release";
    EXPECT_NE(listing(installed), before);
    std::vector<fs::path> beside;
    for (auto const& entry : fs::directory_iterator(installed.parent_path())) beside.push_back(entry.path());
    EXPECT_EQ(beside, std::vector<fs::path>{installed}) << "nothing is left beside it";
    std::cout << "labels while installing: " << Json(labels).dump() << std::endl;

    e2e::keep_page_picture(app.page(), "update-ready.png");

    // The restart replaces the process with the new executable at the installed path.
    auto restart = app.page().find_element("//header//button[normalize-space(.)='Restart to update']");
    try {
        app.page().click(restart);
    } catch (std::exception const&) {
        // The page may go with the process before the driver answers the click.
    }
    ASSERT_NO_THROW(app.reconnect()) << "no page after the restart; see " << app.log();
    EXPECT_EQ(app.process().pid(), pid) << "the process replaced itself";
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe"), installed / "zandrel");
    ASSERT_TRUE(eventually([&] { return app.invoke("plugin:app|version")["value"] == "0.1.32"; }));
    // The stored sign-in brings the frame back, with the new version in the title bar and no offer.
    ASSERT_TRUE(eventually([&] { return title_bar(app)["version"] == "v0.1.32"; }, std::chrono::seconds(60)))
        << title_bar(app).dump() << "; see " << app.log();
    EXPECT_TRUE(title_bar(app)["update"].is_null()) << title_bar(app).dump();
    e2e::keep_page_picture(app.page(), "update-restarted.png");
}
