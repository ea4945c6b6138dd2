#include "build_studio/event_sink.hpp"

#include "build_studio/log_batches.hpp"
#include "runtime/spawn.hpp"
#include "status_menu/status_menu.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace build {
namespace {

using namespace std::chrono_literals;

void emit_batch(shell::App const& app, LogBatch const& batch) {
    for (auto& event : log_events(batch)) app.emit("build:log", std::move(event));
}

}  // namespace

struct AppEventSink::Shared : std::enable_shared_from_this<Shared> {
    explicit Shared(shell::App const& app) : app(app) {}

    // Any thread: has the waiting lines taken on the main thread once the pause passed.
    void schedule_flush(std::chrono::microseconds pause) {
        (void)runtime::spawn_blocking([self = shared_from_this(), pause] {
            runtime::sleep_for(pause);
            // A loop that has ended drops the flush; nothing reaches a page then anyway.
            if (auto alive = self->app.lock()) alive->platform().post([self] { self->flush(); });
        });
    }

    // Main thread.
    void flush() {
        std::lock_guard emitting(emit_mutex);
        std::vector<LogBatch> batches;
        {
            std::lock_guard lock(mutex);
            batches = waiting.take_all();
            flush_due = false;
            pause = pause_after(batches);
        }
        auto alive = app.lock();
        if (!alive) return;
        for (auto const& batch : batches) emit_batch(*alive, batch);
    }

    shell::WeakApp app;
    std::mutex mutex;  // guards the three below; held for a copy or an update only
    LogBatches waiting;
    bool flush_due = false;
    std::chrono::microseconds pause = pause_after({});
    // Held while lines or a status are emitted, so that a job's lines and its status
    // reach the pages in the order they were reported. Never held across a wait.
    std::mutex emit_mutex;
};

AppEventSink::AppEventSink(shell::App const& app) : shared_(std::make_shared<Shared>(app)) {}

void AppEventSink::log(std::string const& job_id, std::string_view stream, std::string const& line) {
    std::optional<std::chrono::microseconds> pause;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->waiting.add(job_id, stream, line);
        if (!std::exchange(shared_->flush_due, true)) pause = shared_->pause;
    }
    if (pause) shared_->schedule_flush(*pause);
}

void AppEventSink::status(JobInfo const& job) {
    auto app = shared_->app.lock();
    if (!app) return;
    auto record = to_json(job);
    status_menu::record_job(*app, record);
    std::lock_guard emitting(shared_->emit_mutex);
    std::optional<LogBatch> lines;
    {
        std::lock_guard lock(shared_->mutex);
        lines = shared_->waiting.take(job.id);
    }
    if (lines) emit_batch(*app, *lines);
    app->emit("build:status", std::move(record));
}

}  // namespace build
