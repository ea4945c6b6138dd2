#include "shell/gtk/gtk_platform.hpp"

#include <cassert>
#include <filesystem>
#include <thread>

namespace shell::gtk {
namespace {

// Answers a dialog exactly once, on a thread of its own, so that a callback
// that waits for the main thread can never block the loop. A dialog that goes
// away unanswered counts as not confirmed.
template <class Answer>
struct PendingAnswer {
    std::function<void(Answer)> on_answer;
    Answer unanswered;
    bool answered = false;

    void answer(Answer value) {
        if (std::exchange(answered, true)) return;
        std::thread([on_answer = std::move(on_answer), value = std::move(value)] { on_answer(value); }).detach();
    }
    static void release(gpointer data, GClosure*) {
        auto* pending = static_cast<PendingAnswer*>(data);
        pending->answer(pending->unanswered);
        delete pending;
    }
};

using MessageAnswer = PendingAnswer<bool>;
using FileAnswer = PendingAnswer<std::optional<std::vector<std::string>>>;

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    static_cast<MessageAnswer*>(data)->answer(response == GTK_RESPONSE_OK);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::optional<std::vector<std::string>> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        chosen.emplace();
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* item = files; item; item = item->next) chosen->emplace_back(static_cast<char*>(item->data));
        g_slist_free_full(files, g_free);
    }
    static_cast<FileAnswer*>(data)->answer(std::move(chosen));
    // The reference taken when the dialog was shown.
    g_object_unref(dialog);
}

GtkMessageType message_type(MessageDialog::Kind kind) {
    switch (kind) {
        case MessageDialog::Kind::warning:
            return GTK_MESSAGE_WARNING;
        case MessageDialog::Kind::error:
            return GTK_MESSAGE_ERROR;
        case MessageDialog::Kind::info:
            break;
    }
    return GTK_MESSAGE_INFO;
}

void add_button(GtkDialog* dialog, std::string const& label, GtkResponseType response) {
    GtkWidget* button = gtk_dialog_add_button(dialog, label.c_str(), response);
    // Labels are shown as given: an underscore is a character, not a mnemonic.
    gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
}

}  // namespace

void GtkPlatform::show_message_dialog(MessageDialog dialog, std::function<void(bool ok)> on_answer) {
    assert(on_main_thread());
    auto* main = window_entry("main");
    GtkWindow* parent = main && gtk_widget_get_visible(main->window) ? GTK_WINDOW(main->window) : nullptr;
    GtkWidget* widget = gtk_message_dialog_new(parent, GtkDialogFlags(0), message_type(dialog.kind), GTK_BUTTONS_NONE,
                                               "%s", dialog.title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s", dialog.message.c_str());
    gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
    if (dialog.cancel_label) add_button(GTK_DIALOG(widget), *dialog.cancel_label, GTK_RESPONSE_CANCEL);
    add_button(GTK_DIALOG(widget), dialog.ok_label, GTK_RESPONSE_OK);
    // As on the desktop the product targets, Return picks the OK-role button.
    gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
    auto* pending = new MessageAnswer{.on_answer = std::move(on_answer), .unanswered = false};
    g_signal_connect_data(widget, "response", G_CALLBACK(on_message_response), pending, MessageAnswer::release,
                          GConnectFlags(0));
    gtk_window_present(GTK_WINDOW(widget));
}

void GtkPlatform::show_file_dialog(FileDialog dialog,
                                   std::function<void(std::optional<std::vector<std::string>>)> on_answer) {
    assert(on_main_thread());
    auto* main = window_entry("main");
    GtkWindow* parent = main && gtk_widget_get_visible(main->window) ? GTK_WINDOW(main->window) : nullptr;
    auto action = dialog.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(dialog.title ? dialog.title->c_str() : nullptr, parent, action, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), dialog.multiple);
    if (dialog.default_path) {
        std::error_code error;
        if (std::filesystem::is_directory(*dialog.default_path, error))
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dialog.default_path->c_str());
        else
            gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), dialog.default_path->c_str());
    }
    auto* pending = new FileAnswer{.on_answer = std::move(on_answer), .unanswered = std::nullopt};
    g_signal_connect_data(chooser, "response", G_CALLBACK(on_file_response), pending, FileAnswer::release,
                          GConnectFlags(0));
    // The chooser holds itself until its answer comes.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace shell::gtk
