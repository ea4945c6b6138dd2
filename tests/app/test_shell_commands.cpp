#include "app/shell_commands.hpp"
#include "runtime/eventually.hpp"
#include "support/running_app.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

using testing_support::RunningApp;

namespace {

// A folder of its own as the working folder, restored afterwards.
class InFolder {
public:
    explicit InFolder(std::string const& name)
        : previous_(std::filesystem::current_path()),
          folder_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(folder_);
        std::filesystem::current_path(folder_);
    }
    ~InFolder() {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::filesystem::path const& path() const { return folder_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path folder_;
};

std::filesystem::path write_opener(std::filesystem::path const& folder, int status) {
    auto script = folder / "opener.sh";
    std::ofstream(script) << "#!/bin/sh\necho \"$#:$1\" >> '" << (folder / "calls.txt").string() << "'\nexit " << status
                          << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

std::vector<std::string> lines_of(std::filesystem::path const& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(OpenExternal, HandsAcceptedAddressesToTheOpenerAsItsOnlyArgument) {
    InFolder folder("zandrel-open");
    ::setenv("ZANDREL_OPENER", write_opener(folder.path(), 0).c_str(), 1);
    for (std::string url : {"http://", "tel:", "https://a.test/p?q=1 2", "mailto:a@b.test"})
        EXPECT_TRUE(app::open_external(url).has_value()) << url;
    EXPECT_EQ(lines_of(folder.path() / "calls.txt"),
              (std::vector<std::string>{"1:http://", "1:tel:", "1:https://a.test/p?q=1 2", "1:mailto:a@b.test"}));
    ::unsetenv("ZANDREL_OPENER");
}

TEST(OpenExternal, RefusesOtherSchemesWithTheAddressQuoted) {
    InFolder folder("zandrel-refuse");
    ::setenv("ZANDREL_OPENER", write_opener(folder.path(), 0).c_str(), 1);
    struct Case {
        std::string url, shown;
    };
    std::vector<Case> cases = {{"HTTPS://a.test", "\"HTTPS://a.test\""},
                               {"Mailto:a@b.test", "\"Mailto:a@b.test\""},
                               {"file:///etc/passwd", "\"file:///etc/passwd\""},
                               {" https://a.test", "\" https://a.test\""},
                               {"tel", "\"tel\""},
                               {"", "\"\""},
                               {"x\"y\\z\n", "\"x\\\"y\\\\z\\n\""}};
    for (auto const& c : cases) {
        auto opened = app::open_external(c.url);
        ASSERT_FALSE(opened.has_value()) << c.url;
        EXPECT_EQ(opened.error(), "refused to open url with unexpected scheme: " + c.shown);
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "calls.txt")) << "nothing may run for a refused address";
    ::unsetenv("ZANDREL_OPENER");
}

TEST(OpenExternal, ReportsAFailingOpenerInsteadOfSuccess) {
    InFolder folder("zandrel-fail");
    ::setenv("ZANDREL_OPENER", write_opener(folder.path(), 3).c_str(), 1);
    auto opened = app::open_external("https://a.test");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "failed to open url: the system opener failed with exit status 3");

    ::setenv("ZANDREL_OPENER", (folder.path() / "missing-opener").c_str(), 1);
    opened = app::open_external("https://a.test");
    ASSERT_FALSE(opened.has_value());
    EXPECT_TRUE(opened.error().starts_with("failed to open url: ")) << opened.error();
    ::unsetenv("ZANDREL_OPENER");
}

TEST(OpenExternal, AnOpenerThatDoesNotEndIsLeftRunningOnceItsWaitIsOver) {
    InFolder folder("zandrel-open-hangs");
    auto release = folder.path() / "release";
    auto ended = folder.path() / "ended.txt";
    auto script = folder.path() / "opener.sh";
    // Stays in the foreground, as an opener does that had to start the browser.
    std::ofstream(script) << "#!/bin/sh\ni=0\nwhile [ ! -e '" << release.string()
                          << "' ] && [ $i -lt 2400 ]; do sleep 0.05; i=$((i+1)); done\necho \"$1\" >> '"
                          << ended.string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    ::setenv("ZANDREL_OPENER", script.c_str(), 1);
    ::setenv("ZANDREL_OPENER_WAIT_MS", "300", 1);
    RunningApp running;
    auto opened = running.platform().send_async("open_external", R"({"url":"https://a.test/x"})");
    auto paths = running.platform().send_async("app_paths", "{}");
    ASSERT_EQ(opened.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the opener was waited for";
    auto outcome = opened.get();
    EXPECT_TRUE(outcome.ok) << outcome.value.dump();
    EXPECT_TRUE(outcome.value.is_null());
    ASSERT_EQ(paths.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(paths.get().ok);
    // It was not killed: let go, it finishes its work.
    EXPECT_FALSE(std::filesystem::exists(ended));
    std::ofstream(release).put('\n');
    EXPECT_TRUE(eventually([&] { return lines_of(ended) == std::vector<std::string>{"https://a.test/x"}; },
                           std::chrono::seconds(60)));
    ::unsetenv("ZANDREL_OPENER_WAIT_MS");
    ::unsetenv("ZANDREL_OPENER");
}

TEST(AppPaths, JoinsWithOneSlash) {
    struct Case {
        std::string folder, name, joined;
    };
    std::vector<Case> cases = {{"", "public/sites", "public/sites"},
                               {"/repo", "public/sites", "/repo/public/sites"},
                               {"/repo/", "public/sites", "/repo/public/sites"},
                               {"/", "data/x.json", "/data/x.json"}};
    for (auto const& c : cases) EXPECT_EQ(app::join_path(c.folder, c.name), c.joined);
}

TEST(AppPaths, FallsBackToTheWorkingFolderThenToTheEmptyPath) {
    ::unsetenv("ZANDREL_REPO_DIR");
    ::unsetenv("ORV_REPO_DIR");
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    RunningApp running;
    {
        InFolder folder("zandrel-paths");
        auto paths = app::app_paths(running.app());
        EXPECT_EQ(paths["repoRoot"], folder.path().string());
        EXPECT_EQ(paths["sitesDir"], folder.path().string() + "/public/sites");
        EXPECT_EQ(paths["buildSettings"], folder.path().string() + "/data/build-studio-settings.json");
        EXPECT_EQ(paths["dbPath"], "/data/home/app.zandrel.desktop/zandrel.sqlite");

        // A working folder that no longer exists cannot be read.
        auto gone = folder.path() / "gone";
        std::filesystem::create_directory(gone);
        std::filesystem::current_path(gone);
        std::filesystem::remove(gone);
        paths = app::app_paths(running.app());
        EXPECT_EQ(paths["repoRoot"], "");
        EXPECT_EQ(paths["sitesDir"], "public/sites");
        EXPECT_EQ(paths["buildSettings"], "data/build-studio-settings.json");
        std::filesystem::current_path(folder.path());
    }
    {
        InFolder odd("zandrel-\xff-name");
        auto paths = app::app_paths(running.app());
        auto root = paths["repoRoot"].get<std::string>();
        EXPECT_NE(root.find("zandrel-\xEF\xBF\xBD-name"), std::string::npos) << root;
    }
    ::unsetenv("XDG_DATA_HOME");
}

TEST(AppPaths, FindsTheRepositoryThroughItsScriptsFromAnAncestor) {
    InFolder folder("zandrel-repo");
    std::filesystem::create_directories(folder.path() / "scripts");
    std::ofstream(folder.path() / "scripts/prospects.mts") << "";
    std::filesystem::create_directories(folder.path() / "a/b");
    std::filesystem::current_path(folder.path() / "a/b");
    RunningApp running;
    EXPECT_EQ(app::app_paths(running.app())["repoRoot"], folder.path().string());
    std::filesystem::current_path(folder.path());
}
