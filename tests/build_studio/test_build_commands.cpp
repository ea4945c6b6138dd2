/*
 * Runs the build commands against a real build state whose builders are shell scripts, and checks
 * the returned jobs, the reported events and the journal. Resume and retry results have two
 * layers: the outer one fails when the command is refused, the inner one is empty when no job has
 * that id. Interrupted jobs can only come from an earlier run, so tests that need one write the
 * journal before they make the state. Jobs run on in the background, so a test waits for a status
 * before it reads output or counts events.
 */
#include "build_state_fixture.hpp"

#include "build_studio/build_commands.hpp"
#include "build_studio/job_runner.hpp"

namespace build_test {
namespace {

using util::Json;

// The exit code, error, previous demo and attempt count are all set, so a test can tell which of
// them a resume clears, keeps or raises.
Json interrupted_entry(std::string const& id, std::uint64_t seq, std::string const& prospect,
                       std::string const& provider, Json session, std::string const& output_root) {
    return Json{{"id", id},
                {"seq", seq},
                {"prospectId", prospect},
                {"prospectName", "Shop"},
                {"status", "interrupted"},
                {"exitCode", 9},
                {"error", "Zandrel closed while this build was in progress."},
                {"provider", provider},
                {"reasoning", "high"},
                {"designTier", "premium"},
                {"outputRoot", output_root},
                {"sessionId", session},
                {"previousDemoId", "demo-old"},
                {"attempts", 1}};
}

TEST(BuildCommands, ProviderReasoningAndTierAreCheckedExactly) {
    struct Case {
        std::string provider, reasoning, tier, error;
    };
    // An empty error means the values are accepted. The reasoning level is quoted and escaped in
    // its message, while provider and tier appear as given. "Claude" with "nope" is wrong twice
    // and reports the provider, which shows that it is checked first. The tier is spelled with an
    // underscore, so "ultra-premium" fails.
    for (auto const& c : std::vector<Case>{
             {"claude", "max", "premium", ""},
             {"codex", "xhigh", "ultra_premium", ""},
             {"codex", "max", "premium", "unsupported reasoning level \"max\" for codex"},
             {"claude", "hi\"gh\n", "premium", "unsupported reasoning level \"hi\\\"gh\\n\" for claude"},
             {"Claude", "nope", "premium", "unsupported build provider: Claude"},
             {"claude", "low", "ultra-premium", "unsupported design tier: ultra-premium"},
         }) {
        auto checked = build::validate_provider_reasoning(c.provider, c.reasoning);
        if (checked) checked = build::validate_design_tier(c.tier);
        EXPECT_EQ(checked ? std::string() : checked.error(), c.error) << c.provider << " " << c.reasoning;
    }
}

TEST_F(BuildTest, StartRefusesBadValuesBeforeAnythingRunsAndRepliesOneJobPerRequest) {
    // The sleeping builder keeps the jobs open for the whole test. One that ended early could free
    // prospect p1 for a second job before its repeated request is handled.
    auto state = make_with_builder(builder("sleep 600"));
    auto refused = build::build_start(state, {{"p1", "One"}}, "codex", "max", "premium");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "unsupported reasoning level \"max\" for codex");
    // The refusal comes before a job is made, so the list has nothing to clean up.
    EXPECT_TRUE(build::build_list(state).empty());

    // The preflight runs even for no request; its failed installs do not stop the start.
    auto none = build::build_start(state, {}, "claude", "high", "premium");
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->empty());

    // Three requests give three replies but two jobs: the third reply repeats the job already open
    // for p1, although the name differs.
    auto jobs =
        build::build_start(state, {{"p1", "One"}, {"p2", "Two"}, {"p1", "One again"}}, "claude", "high", "premium");
    ASSERT_TRUE(jobs) << jobs.error();
    ASSERT_EQ(jobs->size(), 3U);
    EXPECT_EQ((*jobs)[0].id, (*jobs)[2].id) << "one prospect, one open job";
    EXPECT_NE((*jobs)[0].id, (*jobs)[1].id);
    EXPECT_EQ(build::build_list(state).size(), 2U);
}

TEST_F(BuildTest, StartWithoutAnOutputFolderNamesWhatToDo) {
    build::Settings settings;
    settings.claude_bin = builder("exit 0").string();
    auto state = make(settings);
    auto jobs = build::build_start(state, {{"p1", "One"}}, "claude", "high", "premium");
    ASSERT_FALSE(jobs);
    EXPECT_EQ(jobs.error(), "choose a website output folder before launching builds");
}

TEST_F(BuildTest, ResumeRequeuesAnInterruptedJobAndKeepsASessionThatCanContinue) {
    auto script = builder("echo \"args: $*\"");
    // One job for each path: claude with a session, codex without one, claude without one.
    write_text(journal(), Json::array({interrupted_entry("job-1", 1, "p1", "claude",
                                                         "c0ffee00-0000-4000-8000-000000000001", sites().string()),
                                       interrupted_entry("job-2", 2, "p2", "codex", nullptr, sites().string()),
                                       interrupted_entry("job-3", 3, "p3", "claude", nullptr, sites().string())})
                              .dump());
    auto state = make_with_builder(script);

    // A builder that is not the app-owned one keeps its session without a transcript check.
    auto resumed = build::build_resume(state, "job-1");
    ASSERT_TRUE(resumed && *resumed);
    EXPECT_EQ((*resumed)->status, "queued");
    // The journal entry had 1 attempt, and the resume counts as the second.
    EXPECT_EQ((*resumed)->attempts, 2U);
    EXPECT_FALSE((*resumed)->exit_code);
    EXPECT_FALSE((*resumed)->error);
    EXPECT_EQ((*resumed)->session_id, "c0ffee00-0000-4000-8000-000000000001");
    EXPECT_EQ((*resumed)->previous_demo_id, "demo-old");
    ASSERT_TRUE(sink->wait_for_status("job-1", "succeeded"));
    auto lines = sink->lines("job-1");
    EXPECT_TRUE(lines.at(0).line.starts_with("resuming claude build agent (high, premium)"));
    // The third line is the script's echo of its own arguments, so it shows what the builder was
    // really started with.
    EXPECT_NE(lines.at(2).line.find("--resume c0ffee00-0000-4000-8000-000000000001"), std::string::npos)
        << lines.at(2).line;

    // Without a session: a codex job runs fresh with none, a claude job gets a new one.
    auto codex = build::build_resume(state, "job-2");
    ASSERT_TRUE(codex && *codex);
    EXPECT_FALSE((*codex)->session_id);
    // The previous demo is kept only with a session that continues; job-2 and job-3 start afresh,
    // so theirs is dropped.
    EXPECT_FALSE((*codex)->previous_demo_id);
    auto claude = build::build_resume(state, "job-3");
    ASSERT_TRUE(claude && *claude);
    // 36 is the length of a UUID in text form, 32 hex digits and 4 hyphens. A missing session
    // would count as 0.
    EXPECT_EQ((*claude)->session_id.value_or("").size(), 36U);
    EXPECT_FALSE((*claude)->previous_demo_id);
    ASSERT_TRUE(sink->wait_for_status("job-3", "succeeded"));
    EXPECT_TRUE(sink->lines("job-3").at(0).line.starts_with("starting claude"));
}

TEST_F(BuildTest, ResumeRefusesFinishedJobsAndDefersToTheProspectsOpenJob) {
    write_text(journal(),
               Json::array({interrupted_entry("job-1", 1, "p1", "claude", nullptr, sites().string())}).dump());
    auto state = make_with_builder(builder("sleep 600"));
    // Both jobs belong to prospect p1, so this start turns job-1 from interrupted into stopped,
    // and a stopped job cannot be resumed.
    auto open = *build::start(state, {"p1", "Shop"}, "claude", "high", "premium");
    // The new start superseded the interrupted job, which is now finished.
    auto refused = build::build_resume(state, "job-1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "job job-1 is not paused (status: stopped)");
    // Resuming a job that is already open is no error: the same job comes back unchanged in id.
    auto same = build::build_resume(state, open.id);
    ASSERT_TRUE(same && *same);
    EXPECT_EQ((*same)->id, open.id);
    auto unknown = build::build_resume(state, "job-77");
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(*unknown);
}

TEST_F(BuildTest, RetryMakesANewJobWithTheOldSettingsAndClearKeepsOpenAndInterruptedJobs) {
    write_text(journal(),
               Json::array({interrupted_entry("job-1", 1, "p1", "claude", nullptr, sites().string())}).dump());
    auto state = make_with_builder(builder("exit 4"));
    // None of these settings match the journal's job-1, so the retried job can only have taken
    // them from the failed one.
    auto failed = *build::start(state, {"p2", "Two"}, "codex", "xhigh", "standard");
    ASSERT_TRUE(sink->wait_for_status(failed.id, "failed"));

    auto retried = build::build_retry(state, failed.id);
    ASSERT_TRUE(retried && *retried);
    EXPECT_NE((*retried)->id, failed.id);
    EXPECT_EQ((*retried)->attempts, 1U);
    EXPECT_EQ((*retried)->provider, "codex");
    EXPECT_EQ((*retried)->reasoning, "xhigh");
    EXPECT_EQ((*retried)->design_tier, "standard");
    ASSERT_TRUE(sink->wait_for_status((*retried)->id, "failed"));
    EXPECT_FALSE(*build::build_retry(state, "job-99"));

    // Ids sort as numbers: job-2 before job-10.
    for (int i = 0; i < 8; ++i) (void)build::start(state, {"q" + std::to_string(i), "Q"}, "codex", "low", "standard");
    // The journal's job, the failed one and its retry make three, and eight more starts make
    // eleven, enough to reach two-digit ids. As text, job-10 would come before job-2.
    auto listed = build::build_list(state);
    for (std::size_t i = 1; i < listed.size(); ++i) EXPECT_LT(listed[i - 1].seq, listed[i].seq);
    // Every job's last report says it ended (the report follows the table's change).
    EXPECT_TRUE(sink->wait_for([&](RecordingSink const& s) {
        return std::ranges::all_of(build::build_list(state), [&](auto const& job) {
            auto trail = s.status_trail(job.id);
            return !trail.empty() && trail.back() != "queued" && trail.back() != "running";
        });
    }));

    // Taken after every job has reported its end, so a late event from a running build cannot
    // change the count that is compared after the clear.
    auto reported = sink->statuses().size();
    build::build_clear(state);
    auto kept = build::build_list(state);
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0].id, "job-1");
    EXPECT_EQ(sink->statuses().size(), reported) << "no event for removed jobs";
    // The journal may be written after the clear returns, so the file is polled instead of read
    // once.
    EXPECT_TRUE(sink->wait_for([&](RecordingSink const&) {
        auto stored = build::parse_journal(read_text(journal()));
        return stored && stored->size() == 1;
    }));
}

TEST_F(BuildTest, StopOfAnUnknownOrFinishedJobChangesNothing) {
    auto state = make_with_builder(builder("exit 0"));
    auto job = *build::start(state, {"p1", "One"}, "claude", "high", "premium");
    ASSERT_TRUE(sink->wait_for_status(job.id, "succeeded"));
    // The job has ended, so any event counted after this point would come from the two stops.
    auto reported = sink->statuses().size();
    build::build_stop(state, job.id);
    build::build_stop(state, "job-404");
    EXPECT_EQ(sink->statuses().size(), reported);
    EXPECT_EQ(build::build_list(state).at(0).status, "succeeded");
}

}  // namespace
}  // namespace build_test
