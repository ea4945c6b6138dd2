/*
 * Decides whether an agent that exited successfully really delivered a demo, and words the notes
 * about jobs that failed or were stopped. validate_registered_demo lists the prospect's rows
 * through the engine's command line, takes the first as the newest, and passes it to
 * check_demo_files for the page and preview checks. The id from latest_registered_demo_id has to
 * be fetched before the agent runs, or the freshness test would compare the new row with itself.
 * Failures travel upwards as ready-made messages, and the first one ends the validation. Nothing
 * is kept between calls, and each engine call blocks until the child ends or is stopped.
 */
#include "build_studio/demo_validation.hpp"

#include "build_studio/build_state.hpp"
#include "build_studio/builder_command.hpp"
#include "setup/layout.hpp"
#include "setup/text.hpp"
#include "util/demo_files.hpp"
#include "util/fd.hpp"
#include "util/json.hpp"
#include "util/line_reader.hpp"
#include "util/process.hpp"
#include "util/settings.hpp"

#include <chrono>

namespace build {
namespace {

namespace fs = std::filesystem;

// list_registered_demos returns this text when no node program is found; add_build_note gives up
// silently in the same case.
constexpr char node_missing[] = "Zandrel is still preparing its local build runtime.";

// The engine's runs end when it is done: a listing or a note has no deadline of its
// own, and a slow database must not fail a finished build.
constexpr auto engine_wait = std::chrono::hours(24 * 365 * 10);

// Runs the data engine's sub-command to its end, or until `stop`, with Build Studio's
// environment. Standard input is the null device: the engine never reads it. The run
// leads a process group of its own, so a stop ends the engine's own children with it.
Result<util::CapturedOutput> run_engine(fs::path const& repo_root, std::string const& node,
                                        std::vector<std::string> const& sub_command, util::StopFlag const& stop) {
    // The script path is relative, so it resolves only because the child's working folder is set
    // to the repository root below. Node's flag lets it run the TypeScript file directly.
    ChildCommand command{node, {"--experimental-strip-types", "scripts/prospects.mts"}, util::environment_snapshot()};
    command.args.insert(command.args.end(), sub_command.begin(), sub_command.end());
    apply_engine_env(command);
    util::SpawnOptions options;
    options.program = std::move(command.program);
    options.args = std::move(command.args);
    options.environment = std::move(command.environment);
    options.folder = repo_root;
    options.session = util::Session::new_session;
    // The limit comes to 87,600 hours, far beyond any real run, so in practice the child's own
    // exit or the stop flag ends the wait.
    return util::run_captured(std::move(options), engine_wait, {}, &stop);
}

// The key is not looked up here; it only names the field in the message. parse_demo_list adds the
// row, giving for example "row 2: `id` must be a string".
Result<std::string> text_at(util::Json const& value, std::string_view key) {
    if (!value.is_string()) return std::unexpected("`" + std::string(key) + "` must be a string");
    return value.get<std::string>();
}

// Keeps three cases apart: null succeeds with an empty optional, a string succeeds with its text,
// and any other type is an error.
Result<std::optional<std::string>> optional_text_at(util::Json const& value, std::string_view key) {
    if (value.is_null()) return std::optional<std::string>();
    if (!value.is_string()) return std::unexpected("`" + std::string(key) + "` must be a string or null");
    return std::optional<std::string>(value.get<std::string>());
}

// Accepts a row in two forms. An array is read by position and needs exactly three values, as in
// ["d1", "sites/a", null]; an object is read by key, and keys not asked for are ignored.
Result<DemoRecord> demo_from_json(util::Json const& row) {
    // Stands in for an absent preview, so that the pointer always has a target. It must live as
    // long as the pointers below, which refer into the row without copying it.
    util::Json const null_value;
    util::Json const *id = nullptr, *static_path = nullptr, *preview = &null_value;
    if (row.is_array()) {
        if (row.size() != 3)
            return std::unexpected("a row given as an array must hold 3 values, not " + std::to_string(row.size()));
        id = &row[0];
        static_path = &row[1];
        preview = &row[2];
    } else if (row.is_object()) {
        auto find = [&](char const* key) -> util::Json const* {
            auto found = row.find(key);
            return found == row.end() ? nullptr : &*found;
        };
        id = find("id");
        static_path = find("staticPath");
        // A missing previewImagePath counts as null and is no error here. Only the newest row
        // needs a preview, and check_demo_files asks for it, so an older row without one does not
        // spoil the listing.
        if (auto const* given = find("previewImagePath")) preview = given;
        if (id == nullptr) return std::unexpected(std::string("missing field `id`"));
        if (static_path == nullptr) return std::unexpected(std::string("missing field `staticPath`"));
    } else {
        return std::unexpected(std::string("a row must be an object or an array"));
    }
    auto id_text = text_at(*id, "id");
    if (!id_text) return std::unexpected(id_text.error());
    auto static_text = text_at(*static_path, "staticPath");
    if (!static_text) return std::unexpected(static_text.error());
    auto preview_text = optional_text_at(*preview, "previewImagePath");
    if (!preview_text) return std::unexpected(preview_text.error());
    return DemoRecord{std::move(*id_text), std::move(*static_text), std::move(*preview_text)};
}

// ASCII lower-casing finds exactly what full Unicode lower-casing would: besides the
// ASCII capitals, only U+0130 lower-cases to a marker letter, as "i" followed by a
// combining dot, which "psum" can never follow.
bool has_placeholder_copy(std::string_view page) {
    auto lowered = setup::lower_ascii(page);
    return lowered.find("lorem ipsum") != std::string::npos || lowered.find("todo:") != std::string::npos;
}

// The demo's folder as the preview server opens it: a link in its own place
// only where it resolves inside the output folder.
Result<util::DemoFolder> open_site(fs::path const& site, std::optional<std::string> const& output_root) {
    using setup::path_text;
    auto held = util::open_demo_folder(site, output_root ? std::optional<fs::path>(*output_root) : std::nullopt);
    if (held) return std::move(*held);
    // A missing folder gets the same message as a missing index.html, since either way there is no
    // page to serve.
    if (held.error().refusal == util::DemoRefusal::missing)
        return std::unexpected("agent registered a demo but no static index exists at " +
                               path_text(site / "index.html"));
    auto refused = [&] {
        return std::unexpected("agent registered a demo but the static folder could not be inspected at " +
                               path_text(site) + ": " + util::describe_folder(held.error()));
    };
    // Only a refusal for lying outside is looked into further, and only when an output folder is
    // configured. Every other refusal is reported with the reason it came with.
    if (held.error().refusal != util::DemoRefusal::outside || !output_root) return refused();
    std::error_code error;
    // The configured folder is resolved first, so that a wrong setting is reported as such and not
    // blamed on the agent's demo.
    auto root = fs::canonical(*output_root, error);
    if (error)
        return std::unexpected("configured website output folder could not be inspected at " + *output_root + ": " +
                               error.message());
    // The resolved path serves only the message: it shows where the links really lead, which the
    // registered path may hide.
    auto resolved = fs::canonical(site, error);
    if (error) return refused();
    return std::unexpected("agent registered the demo outside the configured website output folder: " +
                           path_text(resolved));
}

// The page's text, read from its descriptor, never more than the largest page checked.
Result<std::string> read_page(util::DemoFileHandle const& page, fs::path const& index) {
    using setup::path_text;
    // The size comes from the file already opened, so both limits are tested before any of the
    // page is read.
    if (page.size < min_index_bytes)
        return std::unexpected("agent registered a demo but index.html is too small for a premium build (" +
                               std::to_string(page.size) + " bytes)");
    auto too_large = [](std::uintmax_t size) {
        return std::unexpected("agent registered a demo but index.html is too large to check (" + std::to_string(size) +
                               " bytes; at most " + std::to_string(max_index_bytes) + " are read)");
    };
    if (page.size > max_index_bytes) return too_large(page.size);
    // The read has its own limit because the size seen at opening may be out of date by now. The
    // test below recognises that case by the start of the error text, so it depends on the wording
    // util::read_at_most uses; with other wording the page would be reported as unreadable.
    auto text = util::read_at_most(page.fd.get(), max_index_bytes);
    // It grew past the limit while it was read.
    if (!text && text.error().starts_with("more than ")) return too_large(max_index_bytes + 1);
    if (!text)
        return std::unexpected("agent registered a demo but index.html could not be read at " + path_text(index) +
                               ": " + text.error());
    // Sanitising changes the text only if it held invalid UTF-8. Such a page is refused, not
    // repaired.
    if (util::sanitize_utf8(*text) != *text)
        return std::unexpected("agent registered a demo but index.html could not be read at " + path_text(index) +
                               ": stream did not contain valid UTF-8");
    return text;
}

// The checks on the newest demo's files, in order; the first failure decides.
Status check_demo_files(fs::path const& repo_root, DemoRecord const& newest,
                        std::optional<std::string> const& output_root) {
    using setup::path_text;
    auto const site = resolve_repo_path(repo_root, newest.static_path);
    auto const index = site / "index.html";
    auto held = open_site(site, output_root);
    if (!held) return std::unexpected(held.error());
    // The page is opened through the folder already held, not by looking the path up again, so the
    // folder that was checked is the one whose page is read.
    auto page = util::open_demo_file(*held, "index.html");
    if (!page && page.error().refusal == util::DemoRefusal::missing)
        return std::unexpected("agent registered a demo but no static index exists at " + path_text(index));

    // The root is resolved through its links before the opened folder is compared with it. A root
    // that cannot be resolved fails the validation; it does not skip the comparison.
    if (output_root) {
        std::error_code error;
        auto root = fs::canonical(*output_root, error);
        if (error)
            return std::unexpected("configured website output folder could not be inspected at " + *output_root + ": " +
                                   error.message());
        if (!util::lies_inside(held->path, root))
            return std::unexpected("agent registered the demo outside the configured website output folder: " +
                                   path_text(held->path));
    }

    // Page errors other than a missing file wait until the folder itself has passed, so a demo in
    // the wrong place is reported as that first. An outside refusal at this point therefore
    // concerns index.html alone.
    if (!page && page.error().refusal == util::DemoRefusal::outside)
        return std::unexpected(
            "agent registered a demo but index.html is a link that leads outside the demo's "
            "folder at " +
            path_text(index));
    // Past this check the page is known to be open, which the dereference below relies on.
    if (!page)
        return std::unexpected("agent registered a demo but the static index could not be inspected at " +
                               path_text(index) + ": " + util::describe(page.error()));
    auto text = read_page(*page, index);
    if (!text) return std::unexpected(text.error());
    if (has_placeholder_copy(*text))
        return std::unexpected(std::string("agent registered a demo but index.html still contains placeholder copy"));

    if (!newest.preview_image_path)
        return std::unexpected(std::string("agent registered no preview image; premium QA requires a preview capture"));
    auto const preview = resolve_repo_path(repo_root, *newest.preview_image_path);
    std::error_code error;
    // The test follows links, so a dangling link counts as missing, and so does a path that cannot
    // be examined.
    if (!fs::exists(preview, error) || error)
        return std::unexpected("agent registered preview image but it is missing at " + path_text(preview));
    auto preview_size = fs::file_size(preview, error);
    if (error)
        return std::unexpected("agent registered preview image but it could not be inspected at " + path_text(preview) +
                               ": " + error.message());
    // Only the size is judged; the image is never decoded.
    if (preview_size < min_preview_bytes)
        return std::unexpected("agent registered preview image but it is too small for QA (" +
                               std::to_string(preview_size) + " bytes)");
    return {};
}

// Provider "codex", reasoning "high" and tier "basic" give "codex/high/basic". Both notes use it,
// so they describe a job alike.
std::string job_label(JobInfo const& job) {
    return job.provider + "/" + job.reasoning + "/" + job.design_tier;
}

}  // namespace

// All or nothing: one bad row fails the whole list, with rows counted from 1 in the message. An
// object with a repeated key is refused, so there is no doubt which value counts. An empty array
// is a valid, empty list. The engine's order is kept because callers take the first row as the
// newest.
Result<std::vector<DemoRecord>> parse_demo_list(std::string_view text) {
    auto json = util::parse_json_unique_keys(text);
    if (!json) return std::unexpected(json.error());
    if (!json->is_array()) return std::unexpected(std::string("the demo list must be an array"));
    std::vector<DemoRecord> demos;
    for (std::size_t i = 0; i < json->size(); ++i) {
        auto demo = demo_from_json((*json)[i]);
        if (!demo) return std::unexpected("row " + std::to_string(i + 1) + ": " + demo.error());
        demos.push_back(std::move(*demo));
    }
    return demos;
}

// Without a prospect id the --id filter is left out. Three failures are told apart: the engine
// could not be run, it ran but reported failure, or its output was not a usable list.
Result<std::vector<DemoRecord>> list_registered_demos(fs::path const& repo_root,
                                                      std::optional<std::string> const& prospect_id,
                                                      util::StopFlag const& stop) {
    auto node = setup::resolve_bin("node");
    if (!node) return std::unexpected(std::string(node_missing));
    std::vector<std::string> sub_command{"demos"};
    if (prospect_id) sub_command.insert(sub_command.end(), {"--id", *prospect_id});
    auto run = run_engine(repo_root, *node, sub_command, stop);
    if (!run) return std::unexpected("validation failed to run engine CLI: " + util::system_cause(run.error()));
    // The engine's error output may hold arbitrary bytes, so it is made valid UTF-8 before it
    // becomes part of a message.
    if (!run->status.success())
        return std::unexpected("validation engine CLI failed: " +
                               std::string(setup::trim(util::sanitize_utf8(run->standard_error))));
    auto demos = parse_demo_list(run->standard_output);
    if (!demos) return std::unexpected("validation could not parse demo list: " + demos.error());
    return demos;
}

// An empty optional means the prospect has no demo yet, while an error means that could not be
// found out. A caller must not treat the two alike: taking an error for "none" would let an old
// row pass as fresh later.
Result<std::optional<std::string>> latest_registered_demo_id(fs::path const& repo_root, std::string_view prospect_id,
                                                             util::StopFlag const& stop) {
    auto demos = list_registered_demos(repo_root, std::string(prospect_id), stop);
    if (!demos) return std::unexpected(demos.error());
    if (demos->empty()) return std::optional<std::string>();
    return std::optional<std::string>(demos->front().id);
}

Result<std::string> validate_registered_demo(fs::path const& repo_root, std::string_view prospect_id,
                                             std::optional<std::string> const& previous_demo_id,
                                             std::optional<std::string> const& output_root,
                                             util::StopFlag const& stop) {
    auto demos = list_registered_demos(repo_root, std::string(prospect_id), stop);
    if (!demos) return std::unexpected(demos.error());
    if (demos->empty())
        return std::unexpected(std::string("agent exited 0 but no demo_sites row exists for this prospect"));
    auto const& newest = demos->front();
    // With a previous id of "d7", a newest row "d7" is refused and "d8" goes on to the file
    // checks. Without a previous id any row counts as fresh.
    if (previous_demo_id && *previous_demo_id == newest.id)
        return std::unexpected(std::string("agent exited 0 but did not register a fresh demo_sites row for this job"));
    if (auto checked = check_demo_files(repo_root, newest, output_root); !checked)
        return std::unexpected(checked.error());
    // Returns the path as it was registered, not the resolved one that was checked.
    return newest.static_path;
}

void add_build_note(fs::path const& repo_root, std::string_view prospect_id, std::string_view body,
                    util::StopFlag const& stop) {
    // Notes are best effort, and the result of the run is dropped. The body is joined to its
    // option as a single --body= argument, so text that starts with a dash is still read as the
    // value.
    auto node = setup::resolve_bin("node");
    if (!node) return;
    (void)run_engine(repo_root, *node, {"add-note", "--id", std::string(prospect_id), "--body=" + std::string(body)},
                     stop);
}

// A recorded error takes precedence over the exit code, since it says more: an error together with
// code 1 yields just the error text.
std::string failure_reason(std::optional<std::string> const& error, std::optional<std::int32_t> exit_code) {
    if (error) return *error;
    if (exit_code) return "agent exited with code " + std::to_string(*exit_code);
    return "agent failed without an exit code";
}

// For job "j1" this reads: Build Studio job j1 failed (codex/high/basic): agent exited with code
// 2. The reason is normally worded by failure_reason.
std::string failure_note(JobInfo const& job, std::string_view reason) {
    return "Build Studio job " + job.id + " failed (" + job_label(job) + "): " + std::string(reason);
}

std::string stop_note(JobInfo const& job) {
    return "Build Studio job " + job.id + " was stopped before completion (" + job_label(job) + ").";
}

}  // namespace build
