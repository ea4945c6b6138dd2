// Installing an update end to end: a copy of the headless application in an
// application folder of its own, run as a real process whose page the test plays
// over its standard streams, against the stand-in feed; the good archive holds the
// same application built as the next release (0.1.32).

#include "support/app_process.hpp"
#include "update_feed_fixture.hpp"
#include "util/fd.hpp"
#include "util/line_reader.hpp"

#include <algorithm>

#include <unistd.h>

using namespace update_test;

namespace {

// The installed copy and the small releases share this file name, so a replaced folder offers its
// executable under the path the process was started from.
constexpr char executable_name[] = "zandrel-headless";

fs::path next_release() {
    return binary_dir() / "next-release/headless/Zandrel";
}

// An installed application folder: the running build's executable, the marker and a
// file of its own that a successful install removes.
fs::path install_current_build(fs::path const& apps) {
    // The executable is copied, so replacing this folder leaves the build tree as it is. The
    // marker is empty: its presence is what makes this an application folder that may be updated.
    auto folder = apps / "Zandrel";
    fs::create_directories(folder / "resources");
    fs::copy_file(binary_dir() / executable_name, folder / executable_name);
    write_text(folder / ".zandrel-app-folder", "");
    write_text(folder / "resources/old.txt", "0.1.31 only");
    return folder;
}

// A small stand-in for a new release folder, for the archives that must be refused.
fs::path small_release(fs::path const& at, bool with_marker = true) {
    // A short script is enough as the executable, because the archives made from this folder are
    // refused before anything in them would run. Without the marker the archive counts as holding
    // no application folder.
    fs::create_directories(at);
    write_text(at / executable_name, "#!/bin/sh\necho new\n");
    if (with_marker) write_text(at / ".zandrel-app-folder", "");
    return at;
}

// The application in an application folder of its own, pointed at the stand-in feed.
class AppProcess : public testing_support::AppProcess {
public:
    // settings runs before the base class is constructed, so the home folder exists by the time
    // the process starts. It is static because no object exists yet at that point. The feed has to
    // be running already, as its address and key go into the environment.
    AppProcess(fs::path const& executable, fs::path const& work, FakeUpdateFeed const& feed)
        : testing_support::AppProcess(executable, work, settings(work, feed)) {}

private:
    // HOME and XDG_DATA_HOME lead into the test's work folder, which keeps the process apart from
    // the data of the user running the tests.
    static util::Environment settings(fs::path const& work, FakeUpdateFeed const& feed) {
        fs::create_directories(work / "home");
        return {{"HOME", (work / "home").string()},
                {"XDG_DATA_HOME", (work / "share").string()},
                {"ZANDREL_UPDATER_ENDPOINT", feed.url() + "/latest.json"},
                {"ZANDREL_UPDATER_PUBKEY", feed.public_key()},
                {"ZANDREL_UPDATER_CA_FILE", feed.authority().string()}};
    }
};

// Makes a gzip tar archive from a member list with tests/fakes/make-archive.mjs,
// which also writes the hostile members tar itself would not.
fs::path hostile_archive(fs::path const& work, std::string const& name, util::Json const& members) {
    // Both the member list and the archive are named after `name`, so two calls with one name in
    // the same work folder would overwrite each other's files.
    auto spec = work / (name + ".json");
    auto output = work / (name + ".tar.gz");
    write_text(spec, members.dump());
    util::SpawnOptions options;
    options.program = node_program();
    options.args = {(source_dir() / "tests/fakes/make-archive.mjs").string(), output.string(), spec.string()};
    options.folder = work;
    options.environment = util::environment_snapshot();
    // The result is empty when the run itself failed, and holds a status when the script ended.
    // Both kinds of failure throw, so a missing archive cannot pass for a refused one.
    auto run = util::run_captured(options, std::chrono::minutes(2));
    if (!run || !run->status.success()) throw std::runtime_error("make-archive failed");
    return output;
}

// Lists direct children only, sorted because directory iteration has no fixed order. The tests use
// it on the parent of the installed folder, where a leftover temporary folder would show.
std::vector<std::string> names_in(fs::path const& folder) {
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The process is not a member, because the folder it runs from has to be set up first; each test
// starts it on its own.
class UpdateInstall : public ::testing::Test {
protected:
    // The install needs the rid that the check hands out, so both calls go together. A check that
    // offers nothing throws, otherwise a failed check could look like the refused install a test
    // expects.
    util::Json check_and_install(AppProcess& app, std::string const& channel) {
        auto found = app.call("plugin:updater|check", {{"timeout", 10000}});
        if (!found["ok"].get<bool>() || !found["value"].is_object())
            throw std::runtime_error("the check found no update: " + found.dump());
        return app.call("plugin:updater|download_and_install", {{"rid", found["value"]["rid"]}, {"onEvent", channel}});
    }

    TempFolder temp;
    FakeUpdateFeed feed{temp.path() / "feed"};
};

TEST_F(UpdateInstall, RefusesEveryBadArchiveAndLeavesTheInstalledFolderAsItWas) {
    auto apps = temp.path() / "apps";
    auto installed = install_current_build(apps);
    // Taken before the application starts, so anything the process itself writes into its folder
    // counts as a change too.
    auto before = snapshot(installed);
    auto good = small_release(temp.path() / "good/Zandrel");
    auto work = temp.path() / "work";
    fs::create_directories(work);
    AppProcess app(installed / executable_name, work, feed);

    // A correctly packed and signed archive. Rows below borrow its address or its signature and
    // break one other thing.
    auto signed_by_feed = feed.archive({{"folder", good.string()}, {"name", "good.tar.gz"}});
    // The feed signs these archives as well, so the signature verifies and the refusal has to come
    // from the look at the members.
    auto hostile = [&](std::string const& name, util::Json const& members) {
        return feed.archive({{"file", hostile_archive(work, name, members).string()}, {"name", name + ".tar.gz"}});
    };
    // Offers an archive in the form without `platforms`. 0.1.32 is newer than the running 0.1.31,
    // so the check lets it through to the install.
    auto flat = [](util::Json const& made) {
        return util::Json{{"version", "0.1.32"}, {"url", made["url"]}, {"signature", made["signature"]}};
    };

    struct Case {
        std::string name;
        util::Json document;
        std::string error_start;
    };
    // Member paths are followed step by step. In Zandrel/../../escaped the first .. returns to the
    // archive's root and the second leaves it. The link Zandrel/out is resolved from Zandrel/, so
    // of the three steps in ../../.. the first reaches the root and the next two lead outside.
    std::vector<Case> cases = {
        {"signed by another key",
         flat(feed.archive({{"folder", good.string()}, {"name", "other.tar.gz"}, {"key", "other"}})),
         "the update's signature does not verify: the signature was made with another key"},
        {"one byte changed after signing",
         flat(feed.archive({{"folder", good.string()}, {"name", "changed.tar.gz"}, {"corrupt", true}})),
         "the update's signature does not verify: the signature does not match the file"},
        {"a member with an absolute path",
         flat(hostile("absolute", util::Json::array({{{"name", "/tmp/zandrel-update-escaped"}, {"content", "x"}}}))),
         "refused archive member /tmp/zandrel-update-escaped: absolute path"},
        {"a member with ..",
         flat(hostile("parent", util::Json::array({{{"name", "Zandrel/../../escaped"}, {"content", "x"}}}))),
         "refused archive member Zandrel/../../escaped: path leads outside the archive"},
        {"a link leading outside",
         flat(hostile("link",
                      util::Json::array({{{"name", "Zandrel/"}, {"type", "dir"}},
                                         {{"name", "Zandrel/out"}, {"type", "symlink"}, {"target", "../../.."}}}))),
         "refused archive member Zandrel/out: link leads outside the archive"},
        {"no application folder",
         flat(feed.archive(
             {{"folder", small_release(temp.path() / "plain/Zandrel", false).string()}, {"name", "plain.tar.gz"}})),
         "the update archive holds no application folder"},
        {"a download that fails",
         {{"version", "0.1.32"},
          {"url", feed.url() + "/downloads/missing.tar.gz"},
          {"signature", signed_by_feed["signature"]}},
         "Download request failed with status: 404"},
        {"a signature that is not Base64",
         {{"version", "0.1.32"}, {"url", signed_by_feed["url"]}, {"signature", "not base64!"}},
         "The signature not base64! could not be decoded, please check if it is a valid base64 string."},
    };
    // One process goes through all rows, so every refused install must also leave the application
    // able to check and install again. Each row has its own channel, such as updater:download:3
    // for the fourth.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto const& c = cases[i];
        SCOPED_TRACE(c.name);
        feed.offer(c.document);
        auto answer = check_and_install(app, "updater:download:" + std::to_string(i));
        EXPECT_FALSE(answer["ok"].get<bool>()) << answer;
        EXPECT_TRUE(answer["value"].get<std::string>().starts_with(c.error_start)) << answer;
        EXPECT_EQ(snapshot(installed), before);
        EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zandrel"}) << "no temporary folder is left behind";
    }
    // This path lies outside the test's own folders, so the comparisons in the loop would not
    // notice a file written there.
    EXPECT_FALSE(fs::exists("/tmp/zandrel-update-escaped"));

    // With both keys, the three-part key's archive is the one fetched (and refused).
    feed.offer({{"version", "0.1.32"},
                {"platforms",
                 {{"linux-x86_64", signed_by_feed},
                  {"linux-x86_64-folder",
                   feed.archive({{"folder", good.string()}, {"name", "three.tar.gz"}, {"corrupt", true}})}}}});
    // The archive under the three-part key is the corrupted one, while the other key has the good
    // one. Choosing the wrong record would therefore make the install succeed.
    auto three_part = check_and_install(app, "updater:download:three");
    EXPECT_FALSE(three_part["ok"].get<bool>()) << three_part;
    // The install's download comes after the check's request, so it is the last on record. The
    // entry is copied, since requests() returns a temporary.
    auto last = feed.requests().back();
    EXPECT_EQ(last["url"], "/downloads/three.tar.gz");
    EXPECT_EQ(last["headers"]["accept"], "application/octet-stream");
    EXPECT_EQ(snapshot(installed), before);
}

TEST_F(UpdateInstall, PutsTheNewReleaseInPlaceAndRestartsIntoIt) {
    auto apps = temp.path() / "apps";
    auto installed = install_current_build(apps);
    auto work = temp.path() / "work";
    fs::create_directories(work);
    AppProcess app(installed / executable_name, work, feed);
    // The starting point for the same question after the restart, which has to answer 0.1.32.
    EXPECT_EQ(app.call("plugin:app|version", {})["value"], "0.1.31");

    // A document without `platforms`, its version written with a leading "v".
    auto made = feed.archive({{"folder", next_release().string()}, {"name", "zandrel-0.1.32.tar.gz"}});
    feed.offer({{"version", "v0.1.32"}, {"url", made["url"]}, {"signature", made["signature"]}});
    std::string const channel = "updater:download:1";
    // The page subscribes before the install starts, since the progress events are sent while the
    // install runs.
    ASSERT_TRUE(app.call("plugin:event|listen", {{"event", channel}})["ok"].get<bool>());
    auto found = app.call("plugin:updater|check", {{"timeout", 10000}});
    ASSERT_TRUE(found["ok"].get<bool>() && found["value"].is_object()) << found;
    EXPECT_EQ(found["value"]["version"], "0.1.32");
    // Kept for the second install call further down, which has to use the same update.
    auto rid = found["value"]["rid"];
    auto answer = app.call("plugin:updater|download_and_install", {{"rid", rid}, {"onEvent", channel}});
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer;

    EXPECT_EQ(snapshot(installed), snapshot(next_release())) << "the installed folder is the new release's";
    EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zandrel"});

    // Started with the archive's length, chunks that add up to it, then Finished.
    auto events = app.delivered(channel);
    // Started, at least one Progress and Finished. Fewer events would leave nothing to add up
    // below.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front()["event"], "Started");
    auto length = events.front()["data"]["contentLength"].get<std::uint64_t>();
    EXPECT_EQ(length, fs::file_size(temp.path() / "feed/downloads/zandrel-0.1.32.tar.gz"));
    std::uint64_t received = 0;
    // Skips the first and the last event. With five events, indices 1 to 3 are added up.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i]["event"], "Progress");
        received += events[i]["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(received, length);
    // Compared as a whole object, so Finished must carry no data.
    EXPECT_EQ(events.back(), (util::Json{{"event", "Finished"}}));

    // A ready update is not fetched and installed a second time, nor offered again.
    auto again = app.call("plugin:updater|download_and_install", {{"rid", rid}, {"onEvent", channel}});
    EXPECT_TRUE(again["ok"].get<bool>()) << again;
    // The second call reports success, yet the count stays at 1, so it answered from the update
    // already in place.
    EXPECT_EQ(feed.downloads(), 1u);
    // The process still runs 0.1.31 and the feed still offers v0.1.32, so only the finished
    // install explains the null.
    auto recheck = app.call("plugin:updater|check", {{"timeout", 10000}});
    EXPECT_TRUE(recheck["ok"].get<bool>() && recheck["value"].is_null()) << recheck;

    // The restart starts the new executable by its path; the same streams serve its page.
    auto pid = app.pid();
    (void)app.call("plugin:process|restart", {});
    // The new program has to come up before it can answer the next call.
    app.wait_ready();
    EXPECT_EQ(app.call("plugin:app|version", {})["value"], "0.1.32");
    // On Linux this link names the file the process is executing, and a file that was removed is
    // shown with " (deleted)" added. Equality therefore shows that the new file runs, not the
    // replaced one.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe"), installed / executable_name);
}

}  // namespace
