#include "runtime/spawn.hpp"
#include "shell/app_navigation.hpp"
#include "shell/app_scheme.hpp"
#include "shell/asset_lookup.hpp"
#include "shell/core.hpp"
#include "shell/gtk/gtk_platform.hpp"
#include "shell/opener.hpp"
#include "shell_page_scripts.hpp"
#include "util/crypto.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>

namespace shell::gtk {
namespace {

constexpr char channel_name[] = "zandrel";
constexpr std::string_view token_placeholder = "@ZANDREL_CHANNEL_TOKEN@";

Status missing_webview(std::string_view label) {
    return std::unexpected("webview not found: " + std::string(label));
}

// JSON for the page: invalid UTF-8 in a value is replaced, never a throw.
std::string json_text(Json const& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> string_member(JSCValue* object, char const* name) {
    auto member = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
    if (!member || !jsc_value_is_string(member.get())) return std::nullopt;
    gchar* text = jsc_value_to_string(member.get());
    std::string result(text);
    g_free(text);
    return result;
}

// The settings of the application's own pages. Their boxes scroll in the
// page's own painting: a box scrolled apart from it becomes a layer of its own
// the moment its content first overflows, and WebKit shows that layer before
// its tiles are painted, so a dialog whose body has just grown stays empty
// until the next repaint, which under load comes a second later.
GObjectPtr<WebKitSettings> app_page_settings() {
    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    auto* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        auto* feature = webkit_feature_list_get(features, i);
        if (std::string_view(webkit_feature_get_identifier(feature)) == "AsyncOverflowScrolling")
            webkit_settings_set_feature_enabled(settings.get(), feature, FALSE);
    }
    webkit_feature_list_unref(features);
    return settings;
}

// One pending reply of the page's command channel. WebKit objects are
// touched on the main thread only.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(GObjectPtr<JSCContext>::retain(context)) {}
    ~PendingReply() { webkit_script_message_reply_unref(reply_); }
    PendingReply(PendingReply const&) = delete;
    PendingReply& operator=(PendingReply const&) = delete;

    // The reply travels as JSON text: a page value handed across would reach
    // the page with its object keys in another order.
    void answer(bool ok, Json const& value) {
        auto text = json_text(Json{{"ok", ok}, {"value", value}});
        auto result = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context_.get(), text.c_str()));
        webkit_script_message_reply_return_value(reply_, result.get());
    }

private:
    WebKitScriptMessageReply* reply_;
    GObjectPtr<JSCContext> context_;
};

gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
    static_cast<GtkPlatform*>(data)->page_request(manager, message, reply);
    return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkPlatform*>(data)->page_committed(view);
}

void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    static_cast<GtkPlatform*>(data)->address_changed(view);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    return static_cast<GtkPlatform*>(data)->navigation_policy(view, decision, type);
}

gboolean on_page_button(GtkWidget* view, GdkEventButton* event, gpointer data) {
    static_cast<GtkPlatform*>(data)->page_button(WEBKIT_WEB_VIEW(view), *event);
    return FALSE;
}

// The application's page is no web site: its menu offers no going back,
// forward, stopping or reloading. Editing actions and the rest stay.
gboolean on_app_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* item = items; item; item = item->next) {
        auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
        switch (webkit_context_menu_item_get_stock_action(entry)) {
            case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
            case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
            case WEBKIT_CONTEXT_MENU_ACTION_STOP:
            case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
                webkit_context_menu_remove(menu, entry);
                break;
            default:
                break;
        }
    }
    g_list_free(items);
    // Separators left at either end, or next to each other, go too.
    std::vector<WebKitContextMenuItem*> left;
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
        left.push_back(static_cast<WebKitContextMenuItem*>(item->data));
    bool after_item = false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (!webkit_context_menu_item_is_separator(left[i])) {
            after_item = true;
            continue;
        }
        bool item_follows = std::any_of(left.begin() + std::ptrdiff_t(i) + 1, left.end(),
                                        [](auto* next) { return !webkit_context_menu_item_is_separator(next); });
        if (!after_item || !item_follows) webkit_context_menu_remove(menu, left[i]);
        after_item = false;
    }
    // Nothing left: no menu at all rather than an empty one.
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

void on_view_destroy(GtkWidget* view, gpointer data) {
    static_cast<GtkPlatform*>(data)->view_destroyed(WEBKIT_WEB_VIEW(view));
}

void on_app_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<GtkPlatform*>(data)->serve_app_request(request);
}

// A view of no size is hidden rather than drawn as a dot; its page lives on.
void show_at_size(GtkWidget* view, Rect const& bounds) {
    gtk_widget_set_visible(view, bounds.width > 0 && bounds.height > 0);
}

bool opens_with_system(std::string_view url) {
    for (std::string_view scheme : {"http:", "https:", "mailto:", "tel:"})
        if (url.starts_with(scheme)) return true;
    return false;
}

}  // namespace

void GtkPlatform::register_app_scheme() {
    webkit_web_context_register_uri_scheme(web_context_.get(), std::string(app_scheme).c_str(), on_app_scheme_request,
                                           this, nullptr);
    auto* security = webkit_web_context_get_security_manager(web_context_.get());
    // A secure context with a real origin, as the page's module scripts need.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(app_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(app_scheme).c_str());
}

WebKitWebView* GtkPlatform::new_app_view(std::string const& label, std::string const& token) {
    auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The bridge reaches the top frame of the application's own pages only:
    // the allow list keeps it off every other address this view may come to show.
    std::string pattern = std::string(app_origin) + "/*";
    char const* allow[] = {pattern.c_str(), nullptr};
    std::string source(page_script_bridge);
    source.replace(source.find(token_placeholder), token_placeholder.size(), token);
    auto* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(manager.get(), script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(), channel_name, nullptr);
    g_signal_connect(manager.get(), "script-message-with-reply-received::zandrel", G_CALLBACK(on_script_message), this);
    channels_[manager.get()] = Channel{.label = label, .token = token};

    auto settings = app_page_settings();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                              "user-content-manager", manager.get(), "settings", settings.get(),
                                              "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_page_button), this);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_page_button), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_app_context_menu), nullptr);
    g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroy), this);
    return view;
}

WebKitWebView* GtkPlatform::new_outside_view() {
    // A content manager of its own: no bridge, no command channel.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), nullptr));
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), this);
    g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroy), this);
    return view;
}

Status GtkPlatform::create_webview(WebviewSpec const& spec) {
    assert(on_main_thread());
    auto* window = window_entry(spec.window_label);
    if (!window) return std::unexpected("window not found: " + spec.window_label);
    if (webviews_.contains(spec.label))
        return std::unexpected("a webview with label `" + spec.label + "` already exists");
    // Child views never get the command channel, whatever they show.
    WebKitWebView* view = new_outside_view();
    if (spec.background) {
        GdkRGBA colour{spec.background->red / 255.0, spec.background->green / 255.0, spec.background->blue / 255.0,
                       1.0};
        webkit_web_view_set_background_color(view, &colour);
    }
    webviews_[spec.label] = WebviewEntry{.label = spec.label,
                                         .window_label = spec.window_label,
                                         .view = view,
                                         .kind = spec.kind,
                                         .bounds = spec.bounds,
                                         .child = true,
                                         .on_navigation = spec.on_navigation,
                                         .on_address = spec.on_address};
    gtk_overlay_add_overlay(GTK_OVERLAY(window->overlay), GTK_WIDGET(view));
    show_at_size(GTK_WIDGET(view), spec.bounds);
    if (spec.focus == Focus::take) gtk_widget_grab_focus(GTK_WIDGET(view));
    webkit_web_view_load_uri(view, spec.url.c_str());
    return {};
}

Status GtkPlatform::navigate_webview(std::string_view label, std::string_view url) {
    auto* entry = webview_entry(label);
    if (!entry) return missing_webview(label);
    webkit_web_view_load_uri(entry->view, std::string(url).c_str());
    return {};
}

Status GtkPlatform::set_webview_position(std::string_view label, double x, double y) {
    auto* entry = webview_entry(label);
    if (!entry) return missing_webview(label);
    entry->bounds.x = x;
    entry->bounds.y = y;
    if (entry->child) gtk_widget_queue_resize(GTK_WIDGET(entry->view));
    return {};
}

Status GtkPlatform::set_webview_size(std::string_view label, double width, double height) {
    auto* entry = webview_entry(label);
    if (!entry) return missing_webview(label);
    entry->bounds.width = width;
    entry->bounds.height = height;
    if (entry->child) {
        show_at_size(GTK_WIDGET(entry->view), entry->bounds);
        gtk_widget_queue_resize(GTK_WIDGET(entry->view));
    }
    return {};
}

Status GtkPlatform::webview_action(std::string_view label, WebviewAction action) {
    auto* entry = webview_entry(label);
    if (!entry) return missing_webview(label);
    switch (action) {
        // With nowhere to go, the view is left as it is.
        case WebviewAction::back:
            if (webkit_web_view_can_go_back(entry->view)) webkit_web_view_go_back(entry->view);
            break;
        case WebviewAction::forward:
            if (webkit_web_view_can_go_forward(entry->view)) webkit_web_view_go_forward(entry->view);
            break;
        case WebviewAction::reload:
            webkit_web_view_reload(entry->view);
            break;
        case WebviewAction::close:
            gtk_widget_destroy(GTK_WIDGET(entry->view));
            break;
    }
    return {};
}

bool GtkPlatform::has_webview(std::string_view label) const {
    return webview_entry(label) != nullptr;
}

Status GtkPlatform::deliver_events(std::string_view webview_label, std::vector<Json> const& messages) {
    auto* entry = webview_entry(webview_label);
    if (!entry) return missing_webview(webview_label);
    // The messages travel as an argument, so no value is ever spliced into source;
    // one call carries them all, however many the main loop gathered.
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "messages", g_variant_new_string(json_text(Json(messages)).c_str()));
    std::string body(page_script_deliver_event);
    webkit_web_view_call_async_javascript_function(entry->view, body.c_str(), gssize(body.size()),
                                                   g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
                                                   nullptr, nullptr);
    return {};
}

void GtkPlatform::page_request(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    auto channel = channels_.find(manager);
    auto* entry = channel == channels_.end() ? nullptr : webview_entry(channel->second.label);
    auto command = jsc_value_is_object(message) ? string_member(message, "command") : std::nullopt;
    auto payload = jsc_value_is_object(message) ? string_member(message, "payload") : std::nullopt;
    if (!entry || !command || !payload) {
        pending->answer(false, "invalid request: expected a command name and its JSON arguments");
        return;
    }
    // The view's address speaks for the request only when it came from the
    // view's own top-frame bridge; any other frame is judged as an outside
    // page of unknown address, which admission refuses.
    auto token = string_member(message, "token");
    bool from_bridge = token && util::same_secret(*token, channel->second.token);
    char const* uri = webkit_web_view_get_uri(entry->view);
    PageRequest request{.command = std::move(*command),
                        .payload = std::move(*payload),
                        .window_label = entry->window_label,
                        .webview_label = entry->label,
                        .page_url = from_bridge && uri ? uri : ""};
    Reply answer([this, pending](bool ok, Json const& value) {
        if (on_main_thread()) return pending->answer(ok, value);
        post([pending, ok, value] { pending->answer(ok, value); });
    });
    host_->page_request(std::move(request), std::move(answer));
}

bool GtkPlatform::navigation_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return false;
    auto* entry = webview_of_widget(GTK_WIDGET(view));
    if (!entry) return false;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;

    if (!entry->child) {
        // The application's page hands links meant for a new window to the
        // system: a primary click without Alt or Super on a web, mail or
        // phone link whose target is a new window or that Control or Shift
        // asks to open in one. Nothing else opens a window.
        guint modifiers = webkit_navigation_action_get_modifiers(action);
        bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
        bool wants_window = new_window || (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
        bool plain_click = webkit_navigation_action_get_mouse_button(action) == 1 &&
                           (modifiers & (GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK)) == 0;
        if (link && wants_window && plain_click && opens_with_system(url)) {
            webkit_policy_decision_ignore(decision);
            runtime::spawn_blocking([url] {
                if (auto opened = run_opener(url); !opened)
                    std::fprintf(stderr, "failed to open url: %s\n", opened.error().c_str());
            });
            return true;
        }
        // The application's own view never leaves its pages: outside
        // addresses open through the in-app browser or the system.
        if (!new_window && app_view_may_show(url)) return false;
        webkit_policy_decision_ignore(decision);
        return true;
    }

    // A child view asks the core before it goes anywhere. A page that wants a
    // new window goes there in the same view, and that load asks in its turn.
    if (new_window) {
        webkit_policy_decision_ignore(decision);
        webkit_web_view_load_request(view, webkit_navigation_action_get_request(action));
        return true;
    }
    auto decide = entry->on_navigation;
    if (decide && decide(url) == Navigation::cancel)
        webkit_policy_decision_ignore(decision);
    else
        webkit_policy_decision_use(decision);
    return true;
}

void GtkPlatform::serve_app_request(WebKitURISchemeRequest* request) {
    char const* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<ServedAsset> asset;
    if (uri && is_app_page(uri) && context_->assets)
        asset = serve_asset(*context_->assets, webkit_uri_scheme_request_get_path(request));
    if (!asset) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri ? uri : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GBytes* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), gint64(asset->bytes.size())));
    webkit_uri_scheme_response_set_content_type(response.get(), asset->mime_type.c_str());
    if (asset->mime_type == "text/html") {
        auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", host_->page_policy(asset->key).c_str());
        // The response takes the headers over.
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

bool GtkPlatform::child_position(GtkWidget* child, GdkRectangle* allocation) {
    auto* entry = webview_of_widget(child);
    if (!entry || !entry->child) return false;
    allocation->x = int(std::lround(entry->bounds.x));
    allocation->y = int(std::lround(entry->bounds.y));
    allocation->width = std::max(1, int(std::lround(entry->bounds.width)));
    allocation->height = std::max(1, int(std::lround(entry->bounds.height)));
    return true;
}

void GtkPlatform::page_button(WebKitWebView* view, GdkEventButton const& event) {
    auto* page = webview_of_widget(GTK_WIDGET(view));
    auto* window = page ? window_entry(page->window_label) : nullptr;
    if (!window || event.button != 1) return;
    if (event.type == GDK_BUTTON_PRESS || event.type == GDK_2BUTTON_PRESS)
        window->last_press = Press{event.button, int(event.x_root), int(event.y_root), event.time};
    else if (event.type == GDK_BUTTON_RELEASE)
        window->last_press.reset();
}

void GtkPlatform::address_changed(WebKitWebView* view) {
    auto* entry = webview_of_widget(GTK_WIDGET(view));
    char const* uri = webkit_web_view_get_uri(view);
    // A view between pages has no address for a moment; that is no new address.
    if (!entry || !entry->on_address || !uri || !*uri) return;
    auto report = entry->on_address;
    report(uri);
}

void GtkPlatform::page_committed(WebKitWebView* view) {
    if (auto* entry = webview_of_widget(GTK_WIDGET(view))) host_->page_loaded(entry->label);
}

void GtkPlatform::view_destroyed(WebKitWebView* view) {
    forget_channel(view);
    for (auto it = webviews_.begin(); it != webviews_.end(); ++it) {
        if (it->second.view == view) {
            webviews_.erase(it);
            return;
        }
    }
}

void GtkPlatform::forget_channel(WebKitWebView* view) {
    channels_.erase(webkit_web_view_get_user_content_manager(view));
}

WebviewEntry* GtkPlatform::webview_entry(std::string_view label) {
    auto found = webviews_.find(label);
    return found == webviews_.end() ? nullptr : &found->second;
}

WebviewEntry const* GtkPlatform::webview_entry(std::string_view label) const {
    auto found = webviews_.find(label);
    return found == webviews_.end() ? nullptr : &found->second;
}

WebviewEntry* GtkPlatform::webview_of_widget(GtkWidget* view) {
    for (auto& [label, entry] : webviews_)
        if (GTK_WIDGET(entry.view) == view) return &entry;
    return nullptr;
}

}  // namespace shell::gtk
