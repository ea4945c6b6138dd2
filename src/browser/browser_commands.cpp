#include "browser/browser_commands.hpp"

#include "browser/tab_menu.hpp"
#include "browser/tab_url.hpp"
#include "util/quoted.hpp"

#include <functional>

namespace browser {
namespace {

using shell::App;
using shell::Platform;

constexpr char main_window[] = "main";
constexpr shell::Colour menu_background{13, 17, 23};

// A tab id would give the label of a tab menu: such a tab could close, move
// or replace the menu, and the menu it.
Result<std::string> tab_label(std::string const& id) {
    auto label = std::string(tab_label_prefix) + id;
    if (label.starts_with(tab_menu_label_prefix)) return std::unexpected("invalid tab id: " + util::quoted(id));
    return label;
}

// Runs `operation` on the main thread, where the web views live.
Status on_main(App const& app, std::function<Status(Platform&)> const& operation) {
    std::optional<Status> status;
    app.run_on_main([&] { status = operation(app.platform()); });
    if (!status) return std::unexpected(std::string("the application is shutting down"));
    return *status;
}

// As on_main, for one web view; a view that does not exist is left alone.
Status on_view(App const& app, std::string const& label, std::function<Status(Platform&)> const& operation) {
    return on_main(app, [&](Platform& platform) -> Status {
        if (!platform.has_webview(label)) return {};
        return operation(platform);
    });
}

Status hide(Platform& platform, std::string const& label) {
    if (!platform.has_webview(label)) return {};
    return platform.set_webview_size(label, 0, 0);
}

void close_quietly(App const& app, std::string const& label) {
    (void)on_view(app, label,
                  [&](Platform& platform) { return platform.webview_action(label, shell::WebviewAction::close); });
}

// A child of the main window showing an outside page.
shell::WebviewSpec child_spec(std::string const& label, std::string const& url, shell::Rect bounds,
                              shell::Focus focus) {
    shell::WebviewSpec spec;
    spec.window_label = main_window;
    spec.label = label;
    spec.url = url;
    spec.bounds = bounds;
    spec.kind = shell::PageKind::outside;
    spec.focus = focus;
    return spec;
}

shell::WebviewSpec tab_spec(App const& app, std::string const& id, std::string const& label, std::string const& url,
                            shell::Rect bounds) {
    auto spec = child_spec(label, url, bounds, shell::Focus::take);
    spec.on_navigation = [](std::string const& to) {
        return tab_may_navigate(to) ? shell::Navigation::allow : shell::Navigation::cancel;
    };
    spec.on_address = [weak = shell::WeakApp(app), id](std::string const& address) {
        if (auto alive = weak.lock()) alive->emit(navigated_event, shell::Json{{"id", id}, {"url", address}});
    };
    return spec;
}

shell::WebviewSpec menu_spec(App const& app, std::string const& label, std::string const& url, shell::Rect bounds) {
    auto spec = child_spec(label, url, bounds, shell::Focus::leave);
    spec.background = menu_background;
    // The menu page reports a choice by going to its own scheme; that
    // navigation becomes the event, and the page stays.
    spec.on_navigation = [weak = shell::WeakApp(app)](std::string const& to) {
        auto action = tab_menu_action(to);
        if (!action) return shell::Navigation::allow;
        if (auto alive = weak.lock()) alive->emit(tab_menu_event, std::move(*action));
        return shell::Navigation::cancel;
    };
    return spec;
}

Status create_child(App const& app, shell::WebviewSpec const& spec) {
    return on_main(app, [&](Platform& platform) -> Status {
        if (!platform.has_window(main_window)) return std::unexpected(std::string("main window not found"));
        return platform.create_webview(spec);
    });
}

// Takes the open menu out of the state and closes it. Gives the number of
// this change of the menu.
Result<std::uint64_t> close_tab_menu(App const& app, BrowserState& state) {
    std::optional<std::string> label;
    std::uint64_t change = 0;
    {
        std::lock_guard lock(state.tab_menu_label_mutex);
        change = ++state.tab_menu_changes;
        label.swap(state.tab_menu_label);
    }
    if (!label) return change;
    auto closed = on_view(
        app, *label, [&](Platform& platform) { return platform.webview_action(*label, shell::WebviewAction::close); });
    if (!closed) return std::unexpected(closed.error());
    return change;
}

Status run_in_tab(App const& app, std::string const& id, std::function<Status(Platform&, std::string const&)> action) {
    auto label = tab_label(id);
    if (!label) return std::unexpected(label.error());
    return on_view(app, *label, [&](Platform& platform) { return action(platform, *label); });
}

}  // namespace

Status browser_create_tab(App const& app, BrowserState& state, std::string const& id, std::string const& url,
                          shell::Rect bounds) {
    if (auto allowed = tab_may_open(url); !allowed) return allowed;
    auto label = tab_label(id);
    if (!label) return std::unexpected(label.error());
    std::uint64_t closings = 0;
    {
        std::lock_guard lock(state.tab_labels_mutex);
        closings = state.tab_closings;
    }
    bool created = false;
    auto spec = tab_spec(app, id, *label, url, bounds);
    auto status = on_main(app, [&](Platform& platform) -> Status {
        if (platform.has_webview(*label)) return platform.navigate_webview(*label, url);
        if (!platform.has_window(main_window)) return std::unexpected(std::string("main window not found"));
        auto made = platform.create_webview(spec);
        created = made.has_value();
        return made;
    });
    if (!created) return status;
    bool overtaken = false;
    {
        std::lock_guard lock(state.tab_labels_mutex);
        overtaken = state.tab_closings != closings;
        if (!overtaken) state.tab_labels.push_back(*label);
    }
    // All tabs were closed while this one was being made: it goes as well.
    if (overtaken) close_quietly(app, *label);
    return {};
}

Status browser_activate_tab(App const& app, BrowserState& state, std::string const& id, shell::Rect bounds) {
    auto label = tab_label(id);
    if (!label) return std::unexpected(label.error());
    std::vector<std::string> labels;
    {
        std::lock_guard lock(state.tab_labels_mutex);
        labels = state.tab_labels;
    }
    return on_main(app, [&](Platform& platform) -> Status {
        for (auto const& each : labels) {
            if (each != *label) {
                if (auto hidden = hide(platform, each); !hidden) return hidden;
                continue;
            }
            if (!platform.has_webview(each)) continue;
            if (auto moved = platform.set_webview_position(each, bounds.x, bounds.y); !moved) return moved;
            if (auto sized = platform.set_webview_size(each, bounds.width, bounds.height); !sized) return sized;
        }
        return {};
    });
}

Status browser_navigate_tab(App const& app, std::string const& id, std::string const& url) {
    if (auto allowed = tab_may_open(url); !allowed) return allowed;
    return run_in_tab(
        app, id, [&](Platform& platform, std::string const& label) { return platform.navigate_webview(label, url); });
}

// The view's own back and forward go through the page's history as its
// history.back() and history.forward() would, without a script whose result
// the application would have to take in.
Status browser_back_tab(App const& app, std::string const& id) {
    return run_in_tab(app, id, [](Platform& platform, std::string const& label) {
        return platform.webview_action(label, shell::WebviewAction::back);
    });
}

Status browser_forward_tab(App const& app, std::string const& id) {
    return run_in_tab(app, id, [](Platform& platform, std::string const& label) {
        return platform.webview_action(label, shell::WebviewAction::forward);
    });
}

Status browser_reload_tab(App const& app, std::string const& id) {
    return run_in_tab(app, id, [](Platform& platform, std::string const& label) {
        return platform.webview_action(label, shell::WebviewAction::reload);
    });
}

Status browser_close_tab(App const& app, BrowserState& state, std::string const& id) {
    auto label = tab_label(id);
    if (!label) return std::unexpected(label.error());
    auto closed = on_view(
        app, *label, [&](Platform& platform) { return platform.webview_action(*label, shell::WebviewAction::close); });
    if (!closed) return closed;
    std::lock_guard lock(state.tab_labels_mutex);
    std::erase(state.tab_labels, *label);
    return {};
}

Status browser_close_all(App const& app, BrowserState& state) {
    // Counted first, so that a tab asked for before this closing began goes too.
    {
        std::lock_guard lock(state.tab_labels_mutex);
        ++state.tab_closings;
    }
    if (auto closed = close_tab_menu(app, state); !closed) return std::unexpected(closed.error());
    std::vector<std::string> labels;
    {
        std::lock_guard lock(state.tab_labels_mutex);
        labels.swap(state.tab_labels);
    }
    for (auto const& label : labels) close_quietly(app, label);
    return {};
}

Status browser_hide_all(App const& app, BrowserState& state) {
    if (auto closed = close_tab_menu(app, state); !closed) return std::unexpected(closed.error());
    std::vector<std::string> labels;
    {
        std::lock_guard lock(state.tab_labels_mutex);
        labels = state.tab_labels;
    }
    return on_main(app, [&](Platform& platform) -> Status {
        for (auto const& label : labels)
            if (auto hidden = hide(platform, label); !hidden) return hidden;
        return {};
    });
}

Status browser_show_tab_menu(App const& app, BrowserState& state, shell::Rect bounds,
                             std::vector<BrowserMenuItem> const& items) {
    if (bounds.width <= 0 || bounds.height <= 0) return {};
    auto change = close_tab_menu(app, state);
    if (!change) return std::unexpected(change.error());
    std::string label;
    {
        std::lock_guard lock(state.tab_menu_counter_mutex);
        label = std::string(tab_menu_label_prefix) + std::to_string(++state.tab_menu_counter);
    }
    auto url = tab_menu_url(items);
    if (!url) return std::unexpected(url.error());
    if (auto created = create_child(app, menu_spec(app, label, *url, bounds)); !created) return created;

    // Another show or a hide asked after this one began: the menu it asked for
    // is the one that stays.
    std::optional<std::string> replaced;
    bool overtaken = false;
    {
        std::lock_guard lock(state.tab_menu_label_mutex);
        overtaken = state.tab_menu_changes != *change;
        if (!overtaken) replaced = std::exchange(state.tab_menu_label, label);
    }
    if (overtaken) close_quietly(app, label);
    if (replaced) close_quietly(app, *replaced);
    return {};
}

Status browser_hide_tab_menu(App const& app, BrowserState& state) {
    if (auto closed = close_tab_menu(app, state); !closed) return std::unexpected(closed.error());
    return {};
}

}  // namespace browser
