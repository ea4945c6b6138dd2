#pragma once

#include "build_studio/job_info.hpp"
#include "shell/app.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace build {

// Where Build Studio reports: every output line of a builder and every job change.
// Called from any worker thread.
class EventSink {
public:
    virtual ~EventSink() = default;
    // stream: "stdout" or "stderr".
    virtual void log(std::string const& job_id, std::string_view stream, std::string const& line) = 0;
    // The complete record after a change.
    virtual void status(JobInfo const& job) = 0;
};

// The application's sink: lines become "build:log"; a job change goes to the
// status-bar menu first and then out as "build:status". Emit failures are ignored.
//
// Lines reach the pages in batches taken on the main thread, 40 ms apart and further
// after a large one (pause_after); until then they wait within LogBatches' bounds per job, so a builder
// that prints faster than the window can take costs skipped lines, never a window
// that stops answering. A job's waiting lines go out before its next status.
class AppEventSink final : public EventSink {
public:
    explicit AppEventSink(shell::App const& app);
    void log(std::string const& job_id, std::string_view stream, std::string const& line) override;
    void status(JobInfo const& job) override;

private:
    struct Shared;
    // Shared with the pending flush, which may outlive the sink by a moment.
    std::shared_ptr<Shared> shared_;
};

}  // namespace build
