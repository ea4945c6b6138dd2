// The updater's check against the stand-in feed, through admission, in the real
// application on the headless shell.

#include "support/running_app.hpp"
#include "update_feed_fixture.hpp"

using namespace update_test;
using testing_support::RunningApp;

namespace {

// The notes and pub_date given here come back from a check as body and date.
util::Json platforms_document(std::string const& version, util::Json platforms) {
    return {{"version", version},
            {"notes", "Release notes"},
            {"pub_date", "2025-03-01T10:00:00Z"},
            {"platforms", platforms}};
}

// No test in this file gets as far as downloading an archive, so the signature only has to be
// present; it is not checked against any content.
util::Json record(std::string const& url) {
    return {{"url", url}, {"signature", "c2ln"}};
}

// Each test gets a folder, a feed process and environment changes of its own. The feed keeps its
// files inside temp, so temp is declared first and destroyed after it. The application is not a
// member: a test starts it itself, after SetUp has pointed the environment at the feed, because
// the updater reads those settings as it starts.
class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override { feed.point_at_me(env); }

    // Sends the command as a page would and hands back its outcome, whether it succeeded or not,
    // so that tests can inspect refusals too. An exception means that no reply came at all. The
    // two headers are looked up again in the feed's record of the request.
    shell::headless::ReplyOutcome check(RunningApp& running) {
        auto reply = running.platform().send(
            "plugin:updater|check",
            {{"timeout", 10000},
             {"headers", util::Json::array({{"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}})}});
        if (!reply) throw std::runtime_error("the check never answered");
        return *reply;
    }

    TempFolder temp;
    FakeUpdateFeed feed{temp.path() / "feed"};
    ScopedEnv env;
};

// The running version is 0.1.31. 0.1.31-rc.1 ranks below it as a pre-release of the same version,
// while 0.2.0-beta.1 ranks above it because the minor number decides first. Having no update is a
// success with a null value, not an error.
TEST_F(UpdateCheck, OffersOnlyAVersionNewerThanTheRunningOne) {
    struct Case {
        std::string version;
        bool update;
    };
    RunningApp running;
    for (auto const& [version, update] : std::vector<Case>{
             {"v0.1.32", true}, {"0.1.31-rc.1", false}, {"0.1.31", false}, {"0.1.30", false}, {"0.2.0-beta.1", true}}) {
        SCOPED_TRACE(version);
        // Nothing has to listen at the archive's address: the check must succeed from the document
        // alone.
        auto document = platforms_document(version, {{"linux-x86_64", record("https://127.0.0.1:1/a.tar.gz")}});
        feed.offer(document);
        auto answer = check(running);
        ASSERT_TRUE(answer.ok) << answer.value;
        if (!update) {
            EXPECT_TRUE(answer.value.is_null()) << answer.value;
            continue;
        }
        ASSERT_TRUE(answer.value.is_object()) << answer.value;
        // Keys are collected in iteration order, so the comparison pins the order of the fields as
        // well as their names.
        std::vector<std::string> keys;
        for (auto const& [key, value] : answer.value.items()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"rid", "currentVersion", "version", "date", "body", "rawJson"}));
        EXPECT_TRUE(answer.value["rid"].is_number_unsigned());
        EXPECT_EQ(answer.value["currentVersion"], "0.1.31");
        // The leading v is dropped from the reported version, so v0.1.32 comes back as 0.1.32,
        // while rawJson still holds the document as it was served.
        EXPECT_EQ(answer.value["version"], version.substr(version.starts_with('v') ? 1 : 0));
        EXPECT_EQ(answer.value["date"], "2025-03-01T10:00:00Z");
        EXPECT_EQ(answer.value["body"], "Release notes");
        EXPECT_EQ(answer.value["rawJson"], document);
    }
}

TEST_F(UpdateCheck, SendsTheFeedTheHeadersAndTreats204AsNoUpdate) {
    RunningApp running;
    feed.answer(204);
    auto answer = check(running);
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_TRUE(answer.value.is_null());

    auto requests = feed.requests();
    // Asserted before the record is indexed; it also shows that one check makes one request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "GET");
    EXPECT_EQ(requests[0]["url"], "/latest.json");
    // The feed records header names in lower case, so the page's Cache-Control is found as
    // cache-control. accept and user-agent are not among the headers the page sends, so the
    // updater adds them itself.
    auto const& headers = requests[0]["headers"];
    EXPECT_EQ(headers["accept"], "application/json");
    EXPECT_EQ(headers["cache-control"], "no-cache");
    EXPECT_EQ(headers["pragma"], "no-cache");
    EXPECT_EQ(headers["user-agent"], "zandrel-updater/1.0.0");
}

TEST_F(UpdateCheck, UsesADocumentWithoutPlatformsAndFindsTheKeyOfAnotherThatHasThem) {
    RunningApp running;
    // In this flat form url and signature stand at the top level. pub_date and notes are left out,
    // and the answer has to show them as null instead of failing.
    feed.offer({{"version", "0.1.32"}, {"url", "https://127.0.0.1:1/flat.tar.gz"}, {"signature", "c2ln"}});
    auto flat = check(running);
    ASSERT_TRUE(flat.ok) << flat.value;
    EXPECT_EQ(flat.value["version"], "0.1.32");
    EXPECT_TRUE(flat.value["date"].is_null());
    EXPECT_TRUE(flat.value["body"].is_null());

    // Each key is offered alone, so either one has to be enough for the updater to find its
    // record.
    for (auto const& key : {"linux-x86_64-folder", "linux-x86_64"}) {
        feed.offer(platforms_document("0.1.32", {{key, record("https://127.0.0.1:1/a.tar.gz")}}));
        auto answer = check(running);
        EXPECT_TRUE(answer.ok && answer.value.is_object()) << key << ": " << answer.value;
    }
}

TEST_F(UpdateCheck, FailsWithTheRuleABadDocumentBreaks) {
    struct Case {
        int status;
        std::string body;
        std::string error_start;
    };
    RunningApp running;
    // The rows that carry a version use 0.1.32, newer than the running one, so a check cannot end
    // early with "no update" and hide the broken field. Errors are compared by their start,
    // because the JSON row goes on with the parser's own text.
    for (auto const& c : std::vector<Case>{
             {200, R"({"url": "https://f/a", "signature": "s"})", "missing field `version`"},
             {200, R"({"version": "0.1.32", "pub_date": "yesterday", "url": "https://f/a", "signature": "s"})",
              "invalid value for `pub_date`"},
             {200, R"({"version": "0.1.32", "signature": "s"})", "the `url` field was not set on the updater response"},
             {200, R"({"version": "0.1.32", "url": "https://f/a"})",
              "the `signature` field was not set on the updater response"},
             {200,
              R"({"version": "0.1.32", "platforms": {"darwin-aarch64-app": {"url": "https://f/a", "signature": "s"}}})",
              "None of the platform keys \"linux-x86_64-folder\", \"linux-x86_64\" was found in the `platforms` "
              "object"},
             {200, "<html>maintenance</html>", "failed to parse JSON: "},
             {500, "oops", "Could not fetch a valid release JSON from the remote"},
             {404, "", "Could not fetch a valid release JSON from the remote"},
         }) {
        SCOPED_TRACE(c.body);
        feed.answer(c.status, c.body);
        auto answer = check(running);
        ASSERT_FALSE(answer.ok) << answer.value;
        ASSERT_TRUE(answer.value.is_string());
        EXPECT_TRUE(answer.value.get<std::string>().starts_with(c.error_start)) << answer.value;
    }
}

TEST_F(UpdateCheck, TrustsOnlyTheConfiguredAuthorities) {
    // The system's trust store does not know the test authority.
    env.set("ZANDREL_UPDATER_CA_FILE", "/etc/ssl/certs/ca-certificates.crt");
    RunningApp running;
    feed.offer({{"version", "0.1.32"}, {"url", "https://f/a"}, {"signature", "s"}});
    auto answer = check(running);
    ASSERT_FALSE(answer.ok) << answer.value;
    EXPECT_TRUE(answer.value.get<std::string>().starts_with("request failed: ")) << answer.value;
    // The connection fails while the certificate is being verified, before any HTTP request is
    // sent, so the feed has nothing on record.
    EXPECT_TRUE(feed.requests().empty());
}

TEST_F(UpdateCheck, AProgramOutsideAnApplicationFolderNeverReplacesItsFolder) {
    // The test binary runs from the build tree, which holds no marker.
    RunningApp running;
    // The check itself still offers the update; the refusal comes with the install. It also has to
    // come before the download, which the count of 0 shows.
    feed.offer({{"version", "0.1.32"}, {"url", feed.url() + "/downloads/a.tar.gz"}, {"signature", "c2ln"}});
    auto found = check(running);
    ASSERT_TRUE(found.ok && found.value.is_object()) << found.value;
    auto installed = running.platform().send("plugin:updater|download_and_install",
                                             {{"rid", found.value["rid"]}, {"onEvent", "updater:download:1"}});
    ASSERT_TRUE(installed);
    EXPECT_FALSE(installed->ok);
    EXPECT_TRUE(installed->value.get<std::string>().starts_with("this copy of Zandrel cannot update itself: "))
        << installed->value;
    EXPECT_EQ(feed.downloads(), 0u);

    // A rid that no check handed out gets its own message, even though this program could not
    // update itself either: the lookup of the update comes before the question of the folder.
    auto unknown = running.platform().send("plugin:updater|download_and_install",
                                           {{"rid", 999}, {"onEvent", "updater:download:2"}});
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->value, "this update is no longer known; check for updates again");
}

TEST_F(UpdateCheck, IsRefusedToPagesOutsideTheApplication) {
    RunningApp running;
    // The arguments are empty, so download_and_install lacks its rid, yet the answer is still the
    // access refusal. The page's address is therefore judged before the arguments matter.
    for (auto command : {"plugin:updater|check", "plugin:updater|download_and_install", "plugin:process|restart"}) {
        auto reply = running.platform().send(command, util::Json::object(), "main", "tab-1", "https://example.com/");
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->ok);
        EXPECT_EQ(reply->value, std::string("Command ") + command + " not allowed by ACL");
    }
    // The refused check must not have reached the network either.
    EXPECT_TRUE(feed.requests().empty());
}

}  // namespace
