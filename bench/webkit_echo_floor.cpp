// The floor under the page-side interface's round trip on this engine: a bare
// WebKitGTK window whose script message handler with reply only echoes what
// the page sends. The page times the same loop the application's benchmark
// runs (sequential calls, each awaited before the next, then a burst in
// flight together) and the program prints the figures as one JSON line.
// Nothing here is the application's code; the engine is what is measured.
// Arguments: [calls] [burst] [block]; needs an X display.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

// Timed in the page with the clock its own benchmark uses. The page's clock
// is coarse, so besides each call's time the loop times blocks of `block`
// calls: a block's mean is the finer figure for one call.
constexpr char page_script[] = R"JS(
(async () => {
  const [calls, burst, block] = window.__floorArgs;
  const channel = window.webkit.messageHandlers.echo;
  // The shape of the application's page requests.
  const message = { command: "plugin:app|version", payload: "{}" };
  const invoke = () => channel.postMessage(message);
  const summary = (times, total) => {
    const sorted = [...times].sort((a, b) => a - b);
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    return { mean_ms: total / times.length, median_ms: at(0.5), p95_ms: at(0.95),
             per_second: (times.length * 1000) / total };
  };
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  try {
    for (let i = 0; i < 50; i++) await invoke();  // warm-up
    const one = [];
    const blocks = [];
    const start = performance.now();
    let blockStart = start;
    for (let i = 0; i < calls; i++) {
      const t = performance.now();
      const answer = await invoke();
      one.push(performance.now() - t);
      if (answer.command !== message.command) throw new Error("the echo changed the message");
      if ((i + 1) % block === 0) {
        const now = performance.now();
        blocks.push((now - blockStart) / block);
        blockStart = now;
      }
    }
    const sequential = summary(one, performance.now() - start);
    sequential.block_median_ms = median(blocks);
    const together = [];
    const burstStart = performance.now();
    await Promise.all(Array.from({ length: burst }, () => {
      const t = performance.now();
      return invoke().then(() => together.push(performance.now() - t));
    }));
    window.webkit.messageHandlers.result.postMessage(
      JSON.stringify({ sequential, burst: summary(together, performance.now() - burstStart) }));
  } catch (error) {
    window.webkit.messageHandlers.result.postMessage(JSON.stringify({ error: String(error) }));
  }
})();
)JS";

int exit_status = 1;

gboolean on_echo(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    webkit_script_message_reply_return_value(reply, message);
    return TRUE;
}

void on_result(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    gchar* text = jsc_value_to_string(value);
    std::printf("%s\n", text);
    std::fflush(stdout);
    exit_status = std::string(text).find("\"error\"") == std::string::npos ? 0 : 1;
    g_free(text);
    gtk_main_quit();
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto const* args = static_cast<std::string const*>(data);
    std::string script = "window.__floorArgs = " + *args + ";\n" + page_script;
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    long calls = argc > 1 ? std::atol(argv[1]) : 10000;
    long burst = argc > 2 ? std::atol(argv[2]) : 200;
    long block = argc > 3 ? std::atol(argv[3]) : 100;
    if (calls <= 0 || burst <= 0 || block <= 0) {
        std::fprintf(stderr, "usage: webkit_echo_floor [calls] [burst] [block]\n");
        return 2;
    }
    std::string args = "[" + std::to_string(calls) + "," + std::to_string(burst) + "," + std::to_string(block) + "]";

    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "echo", nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::echo", G_CALLBACK(on_echo), nullptr);
    webkit_user_content_manager_register_script_message_handler(manager, "result");
    g_signal_connect(manager, "script-message-received::result", G_CALLBACK(on_result), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
    g_object_unref(manager);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &args);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>floor</title><p>floor</p>",
                              "http://127.0.0.1/");
    gtk_main();
    return exit_status;
}
