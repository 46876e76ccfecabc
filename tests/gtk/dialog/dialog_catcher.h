// Plays the user in front of the error dialogs: a timeout source that finds each
// message dialog the library opens, records what it shows, and answers it.
#pragma once

#include "contract/framework.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <clocale>
#include <functional>
#include <string>
#include <vector>

// What one dialog showed.
struct SeenDialog {
  std::string title;
  std::string text;         // the visible labels outside the buttons, joined by '|'
  bool modal = false;
  bool markup = false;      // whether a visible label interprets markup
  int messageType = -1;
  int buttonCount = 0;
  int firstResponse = 0;    // the response of the first button
  bool hasParent = false;
};

class DialogCatcher {
 public:
  DialogCatcher() { source_ = g_timeout_add(20, &DialogCatcher::Tick, this); }
  ~DialogCatcher() { g_source_remove(source_); }
  DialogCatcher(const DialogCatcher&) = delete;
  DialogCatcher& operator=(const DialogCatcher&) = delete;

  // Run once while the first dialog is open, from a source of its own so that
  // the catcher keeps answering dialogs even if this one blocks.
  std::function<void()> whileFirstOpen;

  std::vector<SeenDialog> seen;

  // Message dialogs still on screen.
  static int OpenMessageDialogs() {
    int open = 0;
    GList* all = gtk_window_list_toplevels();
    for (GList* it = all; it != nullptr; it = it->next)
      if (GTK_IS_MESSAGE_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) ++open;
    g_list_free(all);
    return open;
  }

 private:
  static constexpr const char* kSeenKey = "drvsoft-test-seen";

  static gboolean Tick(gpointer self) {
    static_cast<DialogCatcher*>(self)->Look();
    return TRUE;
  }

  static gboolean RunAction(gpointer self) {
    auto* catcher = static_cast<DialogCatcher*>(self);
    catcher->whileFirstOpen();
    catcher->actionDone_ = true;
    return FALSE;
  }

  void Look() {
    GList* all = gtk_window_list_toplevels();
    for (GList* it = all; it != nullptr; it = it->next) {
      if (!GTK_IS_MESSAGE_DIALOG(it->data) || !gtk_widget_get_visible(GTK_WIDGET(it->data)))
        continue;
      GtkDialog* dialog = GTK_DIALOG(it->data);
      if (g_object_get_data(G_OBJECT(dialog), kSeenKey) == nullptr) {
        g_object_set_data(G_OBJECT(dialog), kSeenKey, this);
        seen.push_back(Describe(dialog));
        if (seen.size() == 1 && whileFirstOpen) {
          g_idle_add(&DialogCatcher::RunAction, this);
          first_ = dialog;
          continue;
        }
      }
      // The first dialog stays open until the action has run.
      if (dialog == first_ && !actionDone_) continue;
      gtk_dialog_response(dialog, GTK_RESPONSE_OK);
    }
    g_list_free(all);
  }

  static void CollectLabels(GtkWidget* widget, gpointer out) {
    auto* found = static_cast<std::vector<GtkLabel*>*>(out);
    if (GTK_IS_BUTTON(widget)) return;
    if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget)) found->push_back(GTK_LABEL(widget));
    if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), &CollectLabels, out);
  }

  static SeenDialog Describe(GtkDialog* dialog) {
    SeenDialog d;
    GtkWindow* window = GTK_WINDOW(dialog);
    if (const char* title = gtk_window_get_title(window)) d.title = title;
    d.modal = gtk_window_get_modal(window);
    d.hasParent = gtk_window_get_transient_for(window) != nullptr;
    GtkMessageType type;
    g_object_get(dialog, "message-type", &type, nullptr);
    d.messageType = type;

    std::vector<GtkLabel*> labels;
    gtk_container_forall(GTK_CONTAINER(dialog), &CollectLabels, &labels);
    for (GtkLabel* label : labels) {
      const char* text = gtk_label_get_text(label);
      if (text == nullptr || text[0] == '\0') continue;
      if (!d.text.empty()) d.text += '|';
      d.text += text;
      if (gtk_label_get_use_markup(label)) d.markup = true;
    }

    GList* buttons = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(dialog)));
    d.buttonCount = static_cast<int>(g_list_length(buttons));
    if (buttons != nullptr)
      d.firstResponse = gtk_dialog_get_response_for_widget(dialog, GTK_WIDGET(buttons->data));
    g_list_free(buttons);
    return d;
  }

  guint source_ = 0;
  GtkDialog* first_ = nullptr;
  bool actionDone_ = false;
};

// GTK on the test's display, with a UTF-8 locale (gtk_init takes the
// environment's, which may be "C").
class GtkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool ready = gtk_init_check(nullptr, nullptr);
    ready_ = ready;
  }
  void SetUp() override {
    ASSERT_TRUE(ready_) << "no X display: run the gtk tier under xvfb-run";
    saved_ = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  }
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  static inline bool ready_ = false;
  std::string saved_;
};
