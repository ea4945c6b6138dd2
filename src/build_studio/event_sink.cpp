#include "build_studio/event_sink.hpp"

#include "status_menu/status_menu.hpp"

namespace build {

void AppEventSink::log(std::string const& job_id, std::string_view stream, std::string const& line) {
    auto app = app_.lock();
    if (!app) return;
    app->emit("build:log", util::Json{{"jobId", job_id}, {"stream", stream}, {"line", line}});
}

void AppEventSink::status(JobInfo const& job) {
    auto app = app_.lock();
    if (!app) return;
    auto record = to_json(job);
    status_menu::record_job(*app, record);
    app->emit("build:status", std::move(record));
}

}  // namespace build
