/*
 * Answers the page commands that the framework itself provides. handle_platform_command splits the
 * command name into group and command, checks that the extension behind an optional group is
 * registered, and then either answers at once or hands the reply to a helper or the updater. The
 * helpers check their arguments before any work starts, so a bad argument is rejected without side
 * effects. Opener work then moves to a blocking task and dialogs answer through a callback, both
 * holding their own copy of the reply. A name that no branch serves is rejected at the end.
 */
#include "shell/platform_commands.hpp"

#include "runtime/spawn.hpp"
#include "shell/command_options.hpp"
#include "shell/core.hpp"
#include "shell/opener.hpp"
#include "shell/reveal.hpp"

#include "util/json.hpp"

#include <algorithm>

namespace shell {
namespace {

// A record matches when its url pattern fits and its app agrees with the requested program. A
// record without a text url, or with a pattern that does not parse, matches nothing.
bool record_matches(Json const& record, std::string_view url, std::optional<std::string> const& with) {
    if (!record.is_object() || !record.contains("url") || !record["url"].is_string()) return false;
    auto pattern = Glob::parse(record["url"].get<std::string>());
    if (!pattern || !pattern->matches(url)) return false;
    // None of the records names a program, so a request that names one matches none.
    auto app = record.find("app");
    // A missing or null app fits only a request that names no program.
    if (app == record.end() || app->is_null()) return !with.has_value();
    // A text app needs exactly the same name in the request: app "viewer" fits with "viewer", but
    // not a request without a program. An app of another type fits nothing.
    return with && app->is_string() && app->get<std::string>() == *with;
}

void open_url(Core& core, PageRequest const& request, Admission const& admission, std::optional<Json> const& payload,
              Reply reply) {
    CommandOptions args(request.command, payload);
    auto url = args.required_text("url");
    if (!url) return reply.reject(url.error());
    // The outer result fails on a wrong type; the inner optional is empty when no program was
    // named.
    auto with = args.text("with");
    if (!with) return reply.reject(with.error());
    auto scope = core.context().authority.scope_for("opener", admission.grants);
    if (!opener_scope_allows(scope, *url, *with)) {
        std::string refusal = "Not allowed to open url " + *url;
        if (*with) refusal += " with " + **with;
        return reply.reject(refusal);
    }
    // run_opener may wait for the whole opener_wait_limit, 10 s by default, which would hold up
    // the main thread. The task takes copies because the request may be gone by the time it runs.
    runtime::spawn_blocking([url = *url, reply] {
        if (auto opened = run_opener(url); !opened) return reply.reject(opened.error());
        reply.resolve(nullptr);
    });
}

// Joins the single path and the list into one: path "/a" with paths ["/b", "/c"] reveals /a, /b
// and /c in that order.
void reveal_item(PageRequest const& request, std::optional<Json> const& payload, Reply reply) {
    CommandOptions args(request.command, payload);
    std::vector<std::string> paths;
    auto path = args.text("path");
    if (!path) return reply.reject(path.error());
    if (*path) paths.push_back(**path);
    // A null list counts as absent, so it falls through to the check for an empty result.
    if (payload && payload->is_object() && payload->contains("paths") && !(*payload)["paths"].is_null()) {
        auto const& listed = (*payload)["paths"];
        // is_array comes first, so the elements are looked at only in a real list. One element
        // that is not a string rejects the whole request.
        bool texts =
            listed.is_array() && std::all_of(listed.begin(), listed.end(), [](Json const& p) { return p.is_string(); });
        if (!texts)
            return reply.reject("invalid args `paths` for command `" + request.command +
                                "`: " + util::wrong_type(listed, "a list of strings"));
        for (auto const& p : listed) paths.push_back(p.get<std::string>());
    }
    // Reached when path is missing and the list is missing, null or empty. Reading path again as a
    // required argument is done only for its error text, so the caller is told that path is
    // missing.
    if (paths.empty()) return reply.reject(args.required_text("path").error());
    runtime::spawn_blocking([paths = std::move(paths), reply] {
        if (auto revealed = reveal_items(paths); !revealed) return reply.reject(revealed.error());
        reply.resolve(nullptr);
    });
}

void dialog_message(App const& app, PageRequest const& request, std::optional<Json> const& payload, Reply reply) {
    CommandOptions args(request.command, payload);
    auto message = args.text("message");
    auto title = args.text("title");
    auto kind = args.text("kind");
    auto ok_label = args.text("okButtonLabel");
    auto cancel_label = args.text("cancelButtonLabel");
    // The first failed argument in this order gives the answer. The loop must come before the
    // lines below, which use the results without checking them again.
    for (auto const* read : {&message, &title, &kind, &ok_label, &cancel_label})
        if (!*read) return reply.reject(read->error());
    MessageDialog dialog;
    dialog.message = message->value_or("");
    dialog.title = title->value_or(app.context().config.product_name);
    // A missing kind equals neither text, so it gives an info dialog, as does an unknown one.
    dialog.kind = *kind == "warning" ? MessageDialog::Kind::warning
                  : *kind == "error" ? MessageDialog::Kind::error
                                     : MessageDialog::Kind::info;
    // Without a label from the page, the default "OK" of MessageDialog stays.
    if (*ok_label) dialog.ok_label = **ok_label;
    dialog.cancel_label = *cancel_label;
    app.message_dialog(std::move(dialog), [reply](bool ok) { reply.resolve(ok); });
}

void dialog_open(App const& app, PageRequest const& request, std::optional<Json> const& payload, Reply reply) {
    // The arguments sit one level down, in the object `options`, unlike those of dialog_message.
    auto options = CommandOptions(request.command, payload).object("options");
    if (!options) return reply.reject(options.error());
    auto directory = options->flag("directory");
    auto multiple = options->flag("multiple");
    auto title = options->text("title");
    auto default_path = options->text("defaultPath");
    if (!directory) return reply.reject(directory.error());
    if (!multiple) return reply.reject(multiple.error());
    if (!title) return reply.reject(title.error());
    if (!default_path) return reply.reject(default_path.error());
    FileDialog dialog{.directory = directory->value_or(false),
                      .multiple = multiple->value_or(false),
                      .title = *title,
                      .default_path = *default_path};
    // Read before the dialog is moved away; the callback needs it to choose the form of the
    // answer.
    bool several = dialog.multiple;
    app.platform().show_file_dialog(std::move(dialog),
                                    [reply, several](std::optional<std::vector<std::string>> chosen) {
                                        // No choice and an empty choice both give null. Otherwise
                                        // the form follows the request and not the number chosen:
                                        // one file "/a" gives ["/a"] when several were allowed,
                                        // else "/a".
                                        if (!chosen || chosen->empty()) return reply.resolve(nullptr);
                                        if (several) return reply.resolve(Json(*chosen));
                                        reply.resolve(chosen->front());
                                    });
}

}  // namespace

bool opener_scope_allows(Scope const& scope, std::string_view url, std::optional<std::string> const& with) {
    // Deny records go first, so a url that matches both lists is refused. A url that matches
    // neither is refused too, which makes an empty scope allow nothing.
    for (auto const& record : scope.deny)
        if (record_matches(record, url, with)) return false;
    for (auto const& record : scope.allow)
        if (record_matches(record, url, with)) return true;
    return false;
}

void handle_platform_command(App const& app, Core& core, PageRequest const& request, Admission const& admission,
                             std::optional<Json> const& payload, Reply reply) {
    auto const& name = request.command;
    auto bar = name.find('|');
    // The 7 skips "plugin:", which the name must start with. In "plugin:opener|open_url" the bar
    // is at 13, so the group takes 13 - 7 = 6 characters, "opener", and the command is "open_url".
    // Without a bar the command stays empty and ends in the rejection at the bottom.
    std::string group = name.substr(7, bar == std::string::npos ? std::string::npos : bar - 7);
    std::string command = bar == std::string::npos ? std::string() : name.substr(bar + 1);
    auto const& config = core.context().config;

    // Rejects the request itself when the extension is missing, so a caller that gets false must
    // just return.
    auto needs = [&](Extension extension) {
        if (core.has_extension(extension)) return true;
        reply.reject("extension " + group + " is not registered");
        return false;
    };

    if (group == "app") {
        if (command == "version") return reply.resolve(config.version);
        if (command == "name") return reply.resolve(config.product_name);
        if (command == "identifier") return reply.resolve(config.identifier);
    } else if (group == "event") {
        if (command == "listen") {
            auto event = CommandOptions(name, payload).required_text("event");
            if (!event) return reply.reject(event.error());
            return reply.resolve(core.listen(request.webview_label, *event));
        }
        if (command == "unlisten") {
            // Only a non-negative whole number passes, so -1, 1.5 and "3" are refused before the
            // conversion to 64 bits.
            if (!payload || !payload->is_object() || !(*payload).contains("eventId") ||
                !(*payload)["eventId"].is_number_unsigned())
                return reply.reject("invalid argument `eventId` for command " + name + ": expected a listener id");
            core.unlisten(request.webview_label, (*payload)["eventId"].get<std::uint64_t>());
            return reply.resolve(nullptr);
        }
    } else if (group == "window") {
        if (command == "start_dragging" || command == "internal_toggle_maximize") {
            // The window is the one the request came from, not one named in the payload.
            auto action = command == "start_dragging" ? WindowAction::start_dragging : WindowAction::toggle_maximize;
            if (auto done = core.platform().window_action(request.window_label, action); !done)
                return reply.reject(done.error());
            return reply.resolve(nullptr);
        }
    } else if (group == "opener") {
        if (!needs(Extension::opener)) return;
        if (command == "open_url") return open_url(core, request, admission, payload, std::move(reply));
        if (command == "reveal_item_in_dir") return reveal_item(request, payload, std::move(reply));
    } else if (group == "dialog") {
        if (!needs(Extension::dialog)) return;
        if (command == "message") return dialog_message(app, request, payload, std::move(reply));
        if (command == "open") return dialog_open(app, request, payload, std::move(reply));
    } else if (group == "process") {
        if (!needs(Extension::process)) return;
        if (command == "exit") {
            auto code = CommandOptions(name, payload).whole_number("code");
            if (!code) return reply.reject(code.error());
            // A missing code means 0; a code of the wrong type was rejected above, before any exit
            // is requested.
            app.request_exit(code->value_or(0));
            return reply.resolve(nullptr);
        }
        if (command == "restart") {
            app.request_restart();
            return reply.resolve(nullptr);
        }
    } else if (group == "updater") {
        if (!needs(Extension::updater)) return;
        if (command == "check") return core.updater()->check(payload, std::move(reply));
        if (command == "download_and_install") {
            // The download can outlast the core, so the callback holds it weakly: it does not keep
            // the core alive, and an event that comes after its end is dropped.
            auto emit = [weak = core.weak_from_this()](std::string_view event, Json const& message) {
                if (auto alive = weak.lock()) alive->emit(event, message);
            };
            return core.updater()->download_and_install(payload, std::move(reply), std::move(emit));
        }
    }
    // Also reached by an unknown command of a known group. The branches above return once they
    // have answered or moved the reply, so it is still unused here.
    reply.reject(name + " is not supported by this application");
}

}  // namespace shell
