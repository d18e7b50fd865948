// Native dialogs for the page: a message box (in place of alert and confirm)
// and the save dialog for attachments. Both answer when the user does; the
// ui thread never waits in a nested loop.
#include <nlohmann/json.hpp>

#include "platform/shell/services.h"

namespace quibel::shell {

namespace {

// Replaces alert and confirm with bridge calls: alert returns at once and drops any failure, while
// confirm returns a Promise that becomes true only when the answer is "Ok".
constexpr char kDialogScript[] = R"JS((() => {
  const message = (text) => (text === undefined ? "" : String(text));
  window.alert = (text) => {
    window.__QUIBEL__.invoke("plugin:dialog|message", { message: message(text) }).catch(() => {});
  };
  window.confirm = (text) =>
    window.__QUIBEL__.invoke("plugin:dialog|message", { message: message(text), buttons: "OkCancel" })
      .then((answer) => answer === "Ok");
})();
)JS";

// A heap box carrying the responder through the signal's gpointer; each response handler takes it
// back into a unique_ptr, so it is freed after one answer.
struct Pending {
    std::unique_ptr<Responder> responder;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    // Any response other than OK, including closing the box, answers "Cancel"; both answers are
    // JSON string text.
    pending->responder->resolve(response == GTK_RESPONSE_OK ? "\"Ok\"" : "\"Cancel\"");
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show_message(ServiceCall&& call) {
    std::string text = string_arg(call.args_json, "message");
    bool ok_cancel = string_arg(call.args_json, "buttons") == "OkCancel";
    // The message goes through "%s", so percent signs in the page's text are not read as format
    // directives.
    GtkWidget* dialog = gtk_message_dialog_new(call.window, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               GTK_MESSAGE_INFO, ok_cancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK,
                                               "%s", text.c_str());
    std::string title = string_arg(call.args_json, "title");
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), new Pending{std::move(call.responder)});
    gtk_widget_show(dialog);
}

void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    char* path = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr;
    // A cancelled or closed chooser answers JSON null; a chosen path goes out as a JSON string.
    pending->responder->resolve(path ? nlohmann::json(std::string(path)).dump() : "null");
    g_free(path);
    // Releases the reference that gtk_file_chooser_native_new returned in show_save.
    g_object_unref(dialog);
}

void show_save(ServiceCall&& call) {
    // Parsing with exceptions off yields a discarded value on bad JSON, which is not an object, so
    // every option then reads as empty.
    auto args = nlohmann::json::parse(call.args_json, nullptr, false);
    nlohmann::json options = args.is_object() && args.contains("options") ? args["options"] : nlohmann::json::object();
    auto text = [&](const char* member) {
        return options.is_object() && options.contains(member) && options[member].is_string()
                   ? options[member].get<std::string>()
                   : std::string();
    };
    std::string title = text("title");
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title.empty() ? "Save" : title.c_str(), call.window,
                                                                GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    std::string default_path = text("defaultPath");
    // Example: "/tmp/report.pdf" opens in /tmp with the name report.pdf; a relative "report.pdf"
    // only sets the name, since its folder would be ".".
    if (!default_path.empty()) {
        char* folder = g_path_get_dirname(default_path.c_str());
        char* name = g_path_get_basename(default_path.c_str());
        if (g_path_is_absolute(default_path.c_str())) gtk_file_chooser_set_current_folder(files, folder);
        gtk_file_chooser_set_current_name(files, name);
        g_free(folder);
        g_free(name);
    }
    g_signal_connect(chooser, "response", G_CALLBACK(on_save_response), new Pending{std::move(call.responder)});
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

Service dialog_service() {
    // Dispatches on the text after "|"; an unknown operation is refused with the same sentence
    // route_call gives for an unknown command.
    return Service{"dialog", kDialogScript, [](ServiceCall&& call) {
                       if (call.operation == "message") return show_message(std::move(call));
                       if (call.operation == "save") return show_save(std::move(call));
                       call.responder->reject("Command " + call.command + " not found");
                   }};
}

}  // namespace quibel::shell
