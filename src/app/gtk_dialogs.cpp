/*
 * Shows native file dialogs for commands that run on other threads and makes the caller wait for
 * the answer. Each request becomes a heap job that is handed to the window thread, which builds
 * the dialog and returns at once; the response signal later fulfils the job's promise and wakes
 * the caller. Cancelling gives an empty result, not an error.
 */
#include "app/gtk_dialogs.hpp"

#include <gtk/gtk.h>

#include <cctype>
#include <future>

#include "core/host/command_error.hpp"

namespace tovira::app {
namespace {

// Made by the calling thread and passed along as a raw pointer. on_response deletes it once
// answered; run_dialog does so if it refuses to start.
struct DialogJob {
  GtkFileChooserAction action;
  std::optional<std::string> title;
  std::vector<std::string> extensions;
  std::string suggested_name;
  std::promise<std::optional<std::string>> answer;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<DialogJob*>(data);
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    // GTK returns null when the choice has no local path; that is answered like a cancel.
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = name;
      g_free(name);
    }
  }
  // The waiting thread may go on from here. Its future keeps the result alive, so the job can be
  // deleted at once.
  job->answer.set_value(std::move(chosen));
  delete job;
  g_object_unref(dialog);
}

void add_filter(GtkFileChooser* chooser, const std::vector<std::string>& extensions) {
  // With no extensions no filter is added, and every file is shown.
  if (extensions.empty()) return;
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "Archivos");
  for (const std::string& extension : extensions) {
    gtk_file_filter_add_pattern(filter, extension_pattern(extension).c_str());
  }
  gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
}

gboolean show_dialog(gpointer data) {
  auto* job = static_cast<DialogJob*>(data);
  bool saving = job->action == GTK_FILE_CHOOSER_ACTION_SAVE;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(job->title ? job->title->c_str() : nullptr, nullptr, job->action,
                                  saving ? "_Guardar" : "_Aceptar", "_Cancelar");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  add_filter(chooser, job->extensions);
  // GTK would open on "Recent", where no folder can be chosen and the
  // accept button stays greyed out; the home folder is where people look.
  gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  if (saving) {
    // GTK itself asks before an existing file is chosen, so the caller gets a name the user has
    // already confirmed.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, job->suggested_name.c_str());
  }
  // Connected before the dialog is shown; from here the job belongs to on_response.
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), job);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return G_SOURCE_REMOVE;
}

std::optional<std::string> run_dialog(DialogJob* job) {
  // Waiting on the window thread would wait forever for itself.
  if (g_main_context_is_owner(g_main_context_default())) {
    delete job;
    throw CommandError("Los diálogos no se abren desde el hilo de la ventana");
  }
  // Taken before the job is handed over: afterwards the window thread may delete it at any moment.
  std::future<std::optional<std::string>> answer = job->answer.get_future();
  g_main_context_invoke(nullptr, show_dialog, job);
  return answer.get();
}

}  // namespace

// Builds a glob that matches either case, since GTK patterns are case-sensitive: "mp3" becomes
// "*.[mM][pP]3".
std::string extension_pattern(const std::string& extension) {
  std::string pattern = "*.";
  // As unsigned char, because isalpha and toupper are undefined for negative values, which bytes
  // of accented letters can be.
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      // In brackets a wildcard stands for itself, so "a*" becomes "*.[aA][*]".
      pattern += '[';
      pattern += static_cast<char>(c);
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

std::optional<std::string> GtkDialogs::pick_file(const std::string& title,
                                                 const std::vector<std::string>& extensions) {
  return run_dialog(new DialogJob{GTK_FILE_CHOOSER_ACTION_OPEN, title, extensions, {}, {}});
}

std::optional<std::string> GtkDialogs::pick_folder(const std::string& title) {
  return run_dialog(new DialogJob{GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, title, {}, {}, {}});
}

std::optional<std::string> GtkDialogs::save_file(const std::string& suggested_name) {
  return run_dialog(
      new DialogJob{GTK_FILE_CHOOSER_ACTION_SAVE, std::nullopt, {}, suggested_name, {}});
}

}  // namespace tovira::app
