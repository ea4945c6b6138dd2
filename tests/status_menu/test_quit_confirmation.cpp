/*
 * Tests how the application ends: whether an exit goes through, waits for an answer, or shuts
 * Build Studio down first. Most tests use Confirming, which runs the application on the headless
 * platform and passes exit requests to confirm_exit with a job count, flags and a shutdown counter
 * of its own. Such a test sets the count, asks to quit, answers the dialog, then reads the flags,
 * the counter and the outcome of join. The two RunEvents tests use the application's own
 * handle_run_event instead.
 */
#include "app/run_events.hpp"
#include "build_studio/build_state.hpp"
#include "runtime/eventually.hpp"
#include "status_menu/status_menu.hpp"
#include "support/running_app.hpp"

#include <gtest/gtest.h>

#include <atomic>

using testing_support::RunningApp;

namespace {

// Starts with a space, because it follows a count and its verb: "1 build is" + " still running.
// ...".
constexpr char message_tail[] =
    " still running. Quit and pause them? You can resume paused builds from Build Studio next time you open the app.";

// The application with the quit confirmation over a job count the test sets,
// and flags of its own: Build Studio reports no jobs until it lands.
struct Confirming {
    app::QuitFlags flags;
    // Atomic, as the test writes it while the handler reads it on the application's loop.
    std::atomic<std::size_t> active_jobs{0};
    std::atomic<int> shutdowns{0};
    // Declared last, so it is also destroyed first: its handler uses the members above through
    // `this`.
    std::unique_ptr<RunningApp> running;

    Confirming() {
        auto handlers = testing_support::application_handlers();
        handlers.window_event = app::on_window_event;
        handlers.tray_menu_event = status_menu::handle_menu_event;
        handlers.run_event = [this](shell::App const& app, shell::RunEvent& event) {
            if (event.kind != shell::RunEvent::Kind::exit_requested) return;
            // The count is read when the exit is requested and handed over as a number, so later
            // changes do not reach a dialog that is already open.
            app::confirm_exit(app, event, flags, active_jobs.load(), [this] { ++shutdowns; });
        };
        running = std::make_unique<RunningApp>(handlers);
    }
    // A dialog still open when the test ends is dismissed, as a user would.
    ~Confirming() {
        // The loop ends when answer_dialog reports that no dialog was left to answer. false is the
        // cancelling answer, so this does not start an exit.
        while (running && platform().answer_dialog(false)) {
        }
        // Stops the application while the flags and counters its handler uses still exist.
        running.reset();
    }

    shell::headless::HeadlessPlatform& platform() { return running->platform(); }
    // Dialogs are shown by a task of their own on the loop.
    bool dialogs_shown(std::size_t count) {
        // Polls for the exact number, since a look right after the request could come before that
        // task has run.
        return eventually([&] { return platform().dialogs().size() == count; });
    }
    // Whether the loop still takes work, that is, the exit was held back.
    bool still_running() {
        // Stays false if the loop has ended and no longer runs the work. sync waits, so a true
        // answer also means that the loop got through what was queued before it.
        bool ran = false;
        platform().sync([&] { ran = true; });
        return ran;
    }
};

}  // namespace

TEST(QuitConfirmation, WordsTheMessageForOneAndForSeveralBuilds) {
    struct Case {
        std::size_t count;
        std::string start;
    };
    // Only a count of 1 takes the singular, in the noun and in the verb.
    for (auto const& c :
         std::vector<Case>{{1, "1 build is"}, {2, "2 builds are"}, {3, "3 builds are"}, {12, "12 builds are"}}) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(app::quit_confirmation_message(c.count), c.start + message_tail);
    }
    auto dialog = app::quit_confirmation_dialog(2);
    EXPECT_EQ(dialog.kind, shell::MessageDialog::Kind::warning);
    EXPECT_EQ(dialog.title, "Builds in progress");
    EXPECT_EQ(dialog.ok_label, "Quit and pause builds");
    EXPECT_EQ(dialog.cancel_label, std::optional<std::string>("Keep building"));
}

TEST(QuitConfirmation, ExitsAfterShutdownWithoutDialogWhenNoJobIsActive) {
    Confirming app;
    app.platform().request_quit();
    // join gives a result in two layers, and both have to be checked before the exit code can be
    // read.
    auto outcome = app.running->join();
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_EQ((*outcome)->exit_code, 0);
    EXPECT_EQ(app.shutdowns.load(), 1);
    EXPECT_TRUE(app.platform().dialogs().empty());
}

TEST(QuitConfirmation, HoldsTheExitBackAndAsksOnceWhileJobsRun) {
    Confirming app;
    // Set before the request, because the handler reads the count while dealing with it.
    app.active_jobs = 2;
    app.platform().request_quit();
    ASSERT_TRUE(app.dialogs_shown(1));
    ASSERT_TRUE(app.still_running());
    auto dialogs = app.platform().dialogs();
    EXPECT_EQ(dialogs[0].title, "Builds in progress");
    EXPECT_EQ(dialogs[0].message, std::string("2 builds are") + message_tail);
    EXPECT_TRUE(app.flags.DIALOG_OPEN.load());
    EXPECT_FALSE(app.flags.EXIT_CONFIRMED.load());

    // A second request, from the status-bar menu this time, is held back
    // without a second dialog; the open one keeps the count it was asked with.
    app.active_jobs = 4;
    app.platform().choose_tray_item("tray:quit");
    // Two rounds are needed: the first lets the quit request run, the second any dialog task that
    // request has queued. After one round alone, a wrong second dialog might not have appeared
    // yet.
    ASSERT_TRUE(app.still_running());
    ASSERT_TRUE(app.still_running()) << "the request and any dialog of its own have had their turn";
    EXPECT_EQ(app.platform().dialogs().size(), 1u);
    EXPECT_EQ(app.shutdowns.load(), 0);
}

TEST(QuitConfirmation, KeepBuildingLeavesTheAppRunningAndTheNextExitAsksAgain) {
    Confirming app;
    app.active_jobs = 1;
    app.platform().request_quit();
    ASSERT_TRUE(app.dialogs_shown(1));
    ASSERT_TRUE(app.platform().answer_dialog(false));
    ASSERT_TRUE(app.still_running());
    // Cancelling has to clear this flag. If it stayed set, the next exit would be held back as if
    // a dialog were open, and nobody would be asked.
    EXPECT_FALSE(app.flags.DIALOG_OPEN.load());
    EXPECT_FALSE(app.flags.EXIT_CONFIRMED.load());
    EXPECT_EQ(app.shutdowns.load(), 0);

    app.platform().request_quit();
    // Answered dialogs stay in the list, so the second question makes the count 2 and is found at
    // index 1.
    ASSERT_TRUE(app.dialogs_shown(2));
    ASSERT_TRUE(app.still_running());
    auto dialogs = app.platform().dialogs();
    EXPECT_EQ(dialogs[1].message, std::string("1 build is") + message_tail);
}

TEST(QuitConfirmation, ConfirmingShutsDownAndExitsWithZeroWhateverTheJobsDidMeanwhile) {
    // After the question about 2 builds the count drops to 0 or rises to 5. In neither case may
    // the confirmed exit ask again or run the shutdown twice.
    for (std::size_t later : {std::size_t(0), std::size_t(5)}) {
        SCOPED_TRACE(later);
        Confirming app;
        app.active_jobs = 2;
        app.platform().request_quit();
        ASSERT_TRUE(app.dialogs_shown(1));
        app.active_jobs = later;
        ASSERT_TRUE(app.platform().answer_dialog(true));
        auto outcome = app.running->join();
        ASSERT_TRUE(outcome && *outcome);
        EXPECT_EQ((*outcome)->exit_code, 0);
        EXPECT_FALSE((*outcome)->restart);
        EXPECT_EQ(app.shutdowns.load(), 1);
        EXPECT_TRUE(app.flags.EXIT_CONFIRMED.load());
        EXPECT_FALSE(app.flags.DIALOG_OPEN.load());
    }
}

TEST(QuitConfirmation, AConfirmedRestartRestarts) {
    Confirming app;
    app.active_jobs = 3;
    // A restart takes the same path as a quit, and the wish to restart has to survive the wait for
    // the answer.
    app.running->app().request_restart();
    ASSERT_TRUE(app.dialogs_shown(1));
    ASSERT_TRUE(app.platform().answer_dialog(true));
    auto outcome = app.running->join();
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_TRUE((*outcome)->restart);
    EXPECT_EQ(app.shutdowns.load(), 1);
}

TEST(QuitConfirmation, TheStatusBarQuitAsksWithoutShowingTheWindow) {
    Confirming app;
    app.active_jobs = 1;
    // The close is refused and the window hidden, so the application goes on without a visible
    // window.
    EXPECT_FALSE(app.platform().close_window("main"));
    app.platform().choose_tray_item("tray:quit");
    ASSERT_TRUE(app.dialogs_shown(1));
    ASSERT_TRUE(app.still_running());
    EXPECT_FALSE(app.platform().window("main")->visible);
}

TEST(QuitConfirmation, AnExitThatCannotBeHeldBackStillShutsBuildStudioDown) {
    Confirming app;
    app.active_jobs = 2;
    // Built by hand and given straight to confirm_exit, bypassing the fixture's handler, because
    // this request must not be cancellable. Even with 2 active jobs there is no question then: the
    // shutdown runs at once and the exit goes on.
    shell::RunEvent request{
        .kind = shell::RunEvent::Kind::exit_requested, .exit_code = 0, .restart = false, .cancellable = false};
    // Runs on the loop, where the application handles its own exit requests. sync waits, so the
    // references to local variables stay valid.
    app.platform().sync(
        [&] { app::confirm_exit(app.running->app(), request, app.flags, 2, [&] { ++app.shutdowns; }); });
    EXPECT_FALSE(request.exit_prevented());
    EXPECT_EQ(app.shutdowns.load(), 1);
    EXPECT_TRUE(app.platform().dialogs().empty());
}

TEST(RunEvents, ClosingAWindowHidesItAndReopenBringsItBack) {
    auto handlers = testing_support::application_handlers();
    handlers.window_event = app::on_window_event;
    handlers.run_event = app::handle_run_event;
    RunningApp running(handlers);
    EXPECT_FALSE(running.platform().close_window("main"));
    auto window = running.platform().window("main");
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->visible);

    running.platform().reopen();
    // Asked for again, because the earlier result describes the window as it was before reopen.
    window = running.platform().window("main");
    EXPECT_TRUE(window->visible);
    EXPECT_TRUE(window->focused);
}

TEST(RunEvents, ExitsWithBuildStudiosStateAndWithoutOne) {
    for (bool with_state : {true, false}) {
        SCOPED_TRACE(with_state);
        auto handlers = testing_support::application_handlers();
        handlers.run_event = app::handle_run_event;
        // The setup handler is what provides the BuildState. Without it the lookup gives null, and
        // the exit has to finish with code 0 all the same.
        if (!with_state) handlers.setup = nullptr;
        RunningApp running(handlers);
        EXPECT_EQ(running.app().state<build::BuildState>() != nullptr, with_state);
        running.platform().request_quit();
        auto outcome = running.join();
        ASSERT_TRUE(outcome && *outcome);
        EXPECT_EQ((*outcome)->exit_code, 0);
        EXPECT_TRUE(running.platform().dialogs().empty());
    }
}
