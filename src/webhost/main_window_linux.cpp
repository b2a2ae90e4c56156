/*
 * The Linux main window: a GTK window with a WebKit view inside a stack, a per-run runtime folder,
 * and a bridge server that the web process's extension reaches through a socket and a random
 * token. Build makes all of these, connects every GTK and WebKit signal to a static Impl handler
 * that gets the Impl as user data, and starts loading the start page. Present and ShowMessageImpl
 * show the window and cancel the show-anyway timeout. Close defers FinishClosing to an idle
 * callback, which disconnects everything, destroys the widgets and quits the loop that RunImpl
 * runs. Notifications reach the page as asynchronous script evaluations.
 */
#include "webhost/main_window_linux.h"

#include <glib-unix.h>
#include <signal.h>
#include <sys/random.h>

#include <memory>
#include <utility>

#include "webhost/gtk/bridge_server.h"
#include "webhost/gtk/custom_message_poster.h"
#include "webhost/gtk/runtime_folder.h"
#include "webhost/host_rules.h"

namespace atl_web_core {
namespace {

// 32 random bytes, which hex-encode to a 64-character token.
constexpr std::size_t kTokenBytes = 32;

// Fills the buffer with getrandom, looping because a call may return fewer bytes than asked. It
// then hex-encodes each byte high nibble first, so 0xA7 becomes "a7". On failure the token is left
// as it was.
bool MakeToken(std::string* token) {
  unsigned char bytes[kTokenBytes];
  std::size_t filled = 0;
  while (filled < sizeof(bytes)) {
    const ssize_t n = getrandom(bytes + filled, sizeof(bytes) - filled, 0);
    // An error or a zero return fails the whole token; there is no retry.
    if (n <= 0) return false;
    filled += static_cast<std::size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  token->clear();
  for (const unsigned char b : bytes) {
    *token += kHex[b >> 4];
    *token += kHex[b & 0xF];
  }
  return true;
}

// What the extension needs in the web process: (socket path, token, method
// names, time-out in ms).
GVariant* ExtensionData(const std::string& socketPath, const std::string& token, int timeoutMs) {
  // Every method name of the table goes into a string array, in table order.
  GVariantBuilder names;
  g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
  for (const bright_setup::JsMethod& method : bright_setup::JsMethodTable())
    g_variant_builder_add(&names, "s", std::string(method.name).c_str());
  // The time-out is sent as an unsigned 32-bit value, so zero or a negative time-out becomes 1 ms
  // (for example -5 gives 1). The returned variant is floating, and the call that stores it takes
  // it.
  return g_variant_new("(ssasu)", socketPath.c_str(), token.c_str(), &names,
                       static_cast<guint32>(timeoutMs > 0 ? timeoutMs : 1));
}

// Completion of an evaluation sent by EvaluateImpl: the script's value is never used and is
// released, and an error is only logged at debug level and freed.
void OnScriptEvaluated(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) {
    // A page that is gone or broken drops the notification; nothing to do.
    g_debug("notification not delivered: %s", error->message);
    g_error_free(error);
  }
}

}  // namespace

// The GTK window with its WebKit view, the page bridge and the GLib main
// loop.
struct MainWindow::Impl {
  // Keeps a reference to the owning MainWindow, which must outlive this Impl; every handler
  // reaches the controller through it.
  explicit Impl(MainWindow& self) : owner(self) {}
  ~Impl();
  bool Build(bright_setup::IJsMethods& page, std::string* error);
  void FinishClosing();
  // Places, shows and raises the window, whichever child it shows.
  bool Present();

  static gboolean OnButtonPress(GtkWidget* view, GdkEventButton* event, gpointer self);
  static gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                WebKitHitTestResult* hit, gpointer self);
  static gboolean OnDragMotion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time,
                               gpointer self);
  static gboolean OnDragDrop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time,
                             gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                     gpointer self);
  static gboolean OnDeleteEvent(GtkWidget* window, GdkEvent* event, gpointer self);
  static gboolean OnSessionSignal(gpointer self);
  static gboolean OnCloseIdle(gpointer self);
  static gboolean OnShowAnyway(gpointer self);

  // showAnyway, termWatch, hupWatch and closeIdle are GLib source ids, with 0 meaning no source is
  // pending.
  MainWindow& owner;
  MainWindowParams params;
  std::string startUri;
  std::unique_ptr<RuntimeFolder> runtime;
  std::unique_ptr<BridgeServer> bridge;
  std::unique_ptr<GtkCustomMessagePoster> poster;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  // The window's one child: the view, or the message in its place.
  GtkStack* stack = nullptr;
  GtkLabel* message = nullptr;  // made when first needed
  GMainLoop* loop = nullptr;
  guint showAnyway = 0;
  guint termWatch = 0;
  guint hupWatch = 0;
  guint closeIdle = 0;
};

// Defined here, where Impl is a complete type, so that the unique_ptr in the header can delete it.
void MainWindow::ImplDeleter::operator()(Impl* impl) const { delete impl; }

// The port's accessors (main_window_linux.h).
struct MainWindowAccess {
  // Dereferences m_impl, so CreateImpl must have run first.
  static const MainWindow::Impl& Of(const MainWindow& window) { return *window.m_impl; }
};

// m_impl stays set even when Build fails. The destructor then tears down only what was made,
// because window, loop and the sources are still null or 0.
bool MainWindow::CreateImpl(const MainWindowParams& params, bright_setup::IJsMethods& page,
                            std::string* error) {
  m_impl.reset(new Impl(*this));
  m_impl->params = params;
  // Kept so that a page whose web process died can be loaded again from the same URI.
  m_impl->startUri = UiDeck::FileUriOfPath(params.startPage);
  return m_impl->Build(page, error);
}

bool MainWindow::Impl::Build(bright_setup::IJsMethods& page, std::string* error) {
  // The runtime folder comes first because the socket path lies inside it. The token comes before
  // the bridge because the bridge and the extension data must carry the same token.
  runtime = RuntimeFolder::Create(error);
  if (!runtime) return false;
  std::string token;
  if (!MakeToken(&token)) {
    *error = "no random numbers for the bridge's token";
    return false;
  }
  bridge = BridgeServer::Start(runtime->SocketPath(), token, page, error);
  if (!bridge) return false;

  // A context of the window's own: its extension folder is this run's, and
  // being ephemeral it writes no caches or site data into the user's home.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  // One local document, never browsed: no memory cache for pages or
  // resources to go back to.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The extension is loaded from this run's runtime folder.
  webkit_web_context_set_web_extensions_directory(context, runtime->Path().c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, ExtensionData(runtime->SocketPath(), token, params.callTimeoutMs));

  WebKitSettings* settings = webkit_settings_new();
  // The page can be inspected (WebKit's remote inspector) only when a
  // developer asks for it with WebKit's own variable.
  const char* inspector = g_getenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  // An empty value counts as unset.
  webkit_settings_set_enable_developer_extras(settings, inspector != nullptr && *inspector);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The page is small and still: WebKit's accelerated compositing gains it
  // nothing, and on a machine without a GPU its first frame comes up to a
  // second after the window shows, an empty grey window meanwhile.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // The context and settings are passed as construct properties because a view's context cannot be
  // changed after it is created.
  view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(context);  // the view holds it

  window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, params.title.c_str());
  // There is no title bar or border; the window is moved by the drag strip (OnButtonPress) and
  // sized by its view's request.
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, FALSE);
  gtk_widget_set_size_request(GTK_WIDGET(view), UiDeck::kWindowWidth, UiDeck::kWindowHeight);
  // The stack lets the message page replace the view without destroying it, so ShowImpl can switch
  // back.
  stack = GTK_STACK(gtk_stack_new());
  gtk_container_add(GTK_CONTAINER(stack), GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(stack));
  // Only the view and stack are shown here; the window itself stays hidden until Present.
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(stack));

  // All handlers get this Impl as data, so FinishClosing can disconnect them all by data.
  g_signal_connect(view, "button-press-event", G_CALLBACK(&Impl::OnButtonPress), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(&Impl::OnContextMenu), this);
  g_signal_connect(view, "drag-motion", G_CALLBACK(&Impl::OnDragMotion), this);
  g_signal_connect(view, "drag-drop", G_CALLBACK(&Impl::OnDragDrop), this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::OnDecidePolicy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(&Impl::OnLoadChanged), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&Impl::OnWebProcessTerminated), this);
  g_signal_connect(window, "delete-event", G_CALLBACK(&Impl::OnDeleteEvent), this);

  // g_unix_signal_add runs the callback from the main loop, not inside the signal handler, so
  // OnSessionSignal may call into the controller.
  termWatch = g_unix_signal_add(SIGTERM, &Impl::OnSessionSignal, this);
  hupWatch = g_unix_signal_add(SIGHUP, &Impl::OnSessionSignal, this);

  // Custom messages posted from other threads arrive here and go to the owner on the
  // user-interface thread.
  poster = std::make_unique<GtkCustomMessagePoster>(
      [this](UiDeck::InstallStatus status, std::int32_t value) {
        owner.HandleCustomMessage(status, value);
      });
  // The loop uses the default context and does not run until RunImpl.
  loop = g_main_loop_new(nullptr, FALSE);

  // Shown in any case before long, so that a page that never asks (broken,
  // or its web process dying) does not leave the program running unseen.
  showAnyway = g_timeout_add(static_cast<guint>(params.showAnywayMs > 0 ? params.showAnywayMs : 1),
                             &Impl::OnShowAnyway, this);

  // The load is asynchronous; its load-changed signals arrive once the loop runs.
  webkit_web_view_load_uri(view, startUri.c_str());
  return true;
}

// The id is cleared before calling the owner, so that a Present or FinishClosing reached from here
// does not remove the source again.
gboolean MainWindow::Impl::OnShowAnyway(gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  impl->showAnyway = 0;
  impl->owner.ShowAnyway();
  return G_SOURCE_REMOVE;
}

// Builds the message page on first use: a centred vertical box holding a wrapping label two-thirds
// of the window wide (for example, 400 for a width of 600) and a Close button. Later calls only
// replace the text, then switch the stack to it and present the window.
bool MainWindow::ShowMessageImpl(const char* text) {
  Impl& impl = *m_impl;
  if (impl.message == nullptr) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 24);
    gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_size_request(box, UiDeck::kWindowWidth * 2 / 3, -1);
    impl.message = GTK_LABEL(gtk_label_new(nullptr));
    gtk_label_set_line_wrap(impl.message, TRUE);
    gtk_label_set_justify(impl.message, GTK_JUSTIFY_CENTER);
    GtkWidget* close = gtk_button_new_with_label("Close");
    gtk_widget_set_name(close, "message-close");
    gtk_widget_set_halign(close, GTK_ALIGN_CENTER);
    // The swapped connection passes the MainWindow as the callback's only argument. The unary plus
    // turns the captureless lambda into a plain function pointer for G_CALLBACK.
    g_signal_connect_swapped(close, "clicked",
                             G_CALLBACK(+[](MainWindow* window) { window->Close(); }), this);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(impl.message), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), close, FALSE, FALSE, 0);
    gtk_widget_show_all(box);
    // The stack owns the box from here on, and it is destroyed with the window.
    gtk_stack_add_named(impl.stack, box, "message");
  }
  gtk_label_set_text(impl.message, text);
  gtk_stack_set_visible_child_name(impl.stack, "message");
  return impl.Present();
}

// A window that is still open is closed here, so the owner still gets Closed. Pending sources are
// removed because their callbacks point at this object. The runtime folder goes last, after the
// bridge that uses its socket.
MainWindow::Impl::~Impl() {
  if (window != nullptr) FinishClosing();
  if (closeIdle != 0) g_source_remove(closeIdle);
  if (showAnyway != 0) g_source_remove(showAnyway);
  poster.reset();
  bridge.reset();
  runtime.reset();
  if (loop != nullptr) g_main_loop_unref(loop);
}

// Blocks until FinishClosing quits the loop.
void MainWindow::RunImpl() { g_main_loop_run(m_impl->loop); }

bool MainWindow::ShowImpl() {
  // Puts the view back in place of any message.
  gtk_stack_set_visible_child(m_impl->stack, GTK_WIDGET(m_impl->view));
  return m_impl->Present();
}

// Cancels the show-anyway timeout, then centres on the primary monitor, or failing that the first
// one. With no monitor the window keeps its position. The geometry is in GDK's application pixels,
// so the window size is used unscaled.
bool MainWindow::Impl::Present() {
  if (showAnyway != 0) {
    g_source_remove(showAnyway);
    showAnyway = 0;
  }
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor != nullptr) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const UiDeck::ScreenPoint origin = UiDeck::CentredWindowOrigin(
        {area.x, area.y, area.width, area.height}, UiDeck::kWindowWidth, UiDeck::kWindowHeight);
    gtk_window_move(window, origin.x, origin.y);
  }
  // Showing maps the window; present then raises it and asks for focus.
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_present(window);
  return true;
}

bool MainWindow::MinimizeImpl() {
  gtk_window_iconify(m_impl->window);
  return true;
}

// Returns at once. The window goes on a later idle turn, so a caller inside one of its own signal
// handlers (delete-event, the Close button) does not destroy the widget that is emitting.
bool MainWindow::CloseImpl() {
  m_impl->closeIdle = g_idle_add(&Impl::OnCloseIdle, m_impl.get());
  return true;
}

gboolean MainWindow::Impl::OnCloseIdle(gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  impl->closeIdle = 0;
  impl->FinishClosing();
  return G_SOURCE_REMOVE;
}

// The owner is told first, while the widgets still exist. Then the poster, the signal watches and
// every handler connected with this Impl are cut off, so teardown signals such as load-changed or
// web-process-terminated never reach it. The pointers are nulled because destroying the window
// frees its children, and the test accessors then return null.
void MainWindow::Impl::FinishClosing() {
  owner.Closed();
  poster->Close();
  g_source_remove(termWatch);
  g_source_remove(hupWatch);
  g_signal_handlers_disconnect_by_data(view, this);
  g_signal_handlers_disconnect_by_data(window, this);
  if (showAnyway != 0) g_source_remove(showAnyway);
  showAnyway = 0;
  gtk_widget_destroy(GTK_WIDGET(window));
  window = nullptr;
  view = nullptr;
  stack = nullptr;
  message = nullptr;
  // The loop is quit only while it runs.
  if (g_main_loop_is_running(loop)) g_main_loop_quit(loop);
}

// Builds the notification script for the call's argument kind and sends it without a cancellable.
// It returns true at once; delivery problems show up only in OnScriptEvaluated.
bool MainWindow::EvaluateImpl(const PageCall& call) {
  std::string script;
  switch (call.argument) {
    case PageCall::Argument::kNone:
      script = UiDeck::NotifyScript(call.api, call.method);
      break;
    case PageCall::Argument::kText:
      script = UiDeck::NotifyScript(call.api, call.method, call.text);
      break;
    case PageCall::Argument::kNumber:
      script = UiDeck::NotifyScript(call.api, call.method, call.number);
      break;
  }
  // Asynchronous: the page runs it after the call in progress, if any.
  webkit_web_view_evaluate_javascript(m_impl->view, script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      &OnScriptEvaluated, nullptr);
  return true;
}

// The result is the poster's: whether the task was queued.
bool MainWindow::PostTaskImpl(std::function<void()> task) {
  return m_impl->poster->PostTask(std::move(task));
}

UiDeck::ICustomMessagePoster& MainWindow::PosterImpl() { return *m_impl->poster; }

// The GtkWindow pointer itself; null once the window has closed.
QuickKit::WindowHandle MainWindow::HandleImpl() const {
  return static_cast<QuickKit::WindowHandle>(m_impl->window);
}

// Reports 1.0 after the view is gone.
double MainWindow::PageZoomImpl() const {
  return m_impl->view != nullptr ? webkit_web_view_get_zoom_level(m_impl->view) : 1.0;
}

GtkWindow* GtkWindowForTesting(const MainWindow& window) {
  return MainWindowAccess::Of(window).window;
}

WebKitWebView* WebViewForTesting(const MainWindow& window) {
  return MainWindowAccess::Of(window).view;
}

std::string BridgeSocketPathForTesting(const MainWindow& window) {
  // Needs the runtime folder, which exists only after Build got past its first step.
  return MainWindowAccess::Of(window).runtime->SocketPath();
}

std::size_t BridgeConnectionsForTesting(const MainWindow& window) {
  return MainWindowAccess::Of(window).bridge->ConnectionsAccepted();
}

// Only single presses of the primary button count; double-click events and other buttons go to
// WebKit. For example, with the toplevel at screen (100,50), a press at root (130,60) becomes
// (30,10) in the toplevel before being translated into the view. Inside the strip, the window
// manager starts a move and WebKit never sees the press.
gboolean MainWindow::Impl::OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  // The point in the view's own coordinates, from the screen position: the
  // event may come from any of the view's GDK windows.
  GtkWidget* top = GTK_WIDGET(impl->window);
  gint originX = 0;
  gint originY = 0;
  gdk_window_get_origin(gtk_widget_get_window(top), &originX, &originY);
  gint x = 0;
  gint y = 0;
  if (!gtk_widget_translate_coordinates(top, widget, static_cast<gint>(event->x_root) - originX,
                                        static_cast<gint>(event->y_root) - originY, &x, &y))
    return FALSE;
  if (!impl->owner.InDragStrip(x, y)) return FALSE;
  gtk_window_begin_move_drag(impl->window, static_cast<gint>(event->button),
                             static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                             event->time);
  return TRUE;
}

// The menu appears only over editable content or a selection, as UiDeck's rule decides.
gboolean MainWindow::Impl::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                         WebKitHitTestResult* hit, gpointer) {
  const bool show = UiDeck::ShowsContextMenu(webkit_hit_test_result_context_is_editable(hit),
                                             webkit_hit_test_result_context_is_selection(hit));
  return show ? FALSE : TRUE;  // TRUE: handled, no menu
}

gboolean MainWindow::Impl::OnDragMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                                        gpointer) {
  gdk_drag_status(context, static_cast<GdkDragAction>(0), time);  // nothing can be dropped here
  // TRUE claims the event so that WebKit's own handler cannot accept the drag.
  return TRUE;
}

gboolean MainWindow::Impl::OnDragDrop(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                                      gpointer) {
  // Every drop is reported as failed, with nothing to delete at the source.
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

// A navigation inside the layout folder keeps WebKit's default decision, which is to use it. A
// navigation elsewhere, a null URI, and every new-window request are ignored.
gboolean MainWindow::Impl::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && UiDeck::IsInsideLayout(uri, impl->params.layoutFolder)) return FALSE;
  } else if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses: WebKit's own decision
  }
  // Links leave the page only through OpenUrl and the desktop's opener.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Only the start and the finish of a load reach the owner; the redirected and committed events are
// dropped.
void MainWindow::Impl::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  if (event == WEBKIT_LOAD_STARTED) {
    impl->owner.PageLoadStarted();
  } else if (event == WEBKIT_LOAD_FINISHED) {
    impl->owner.PageLoaded();
  }
}

// Nothing happens while closing, or when WebKit's own API ended the process. Otherwise the owner
// first hears that a load started, so it treats the page as not ready. The page is reloaded only
// if PageProcessDied allows it.
void MainWindow::Impl::OnWebProcessTerminated(WebKitWebView*,
                                              WebKitWebProcessTerminationReason reason,
                                              gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  if (impl->owner.m_closing || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  impl->owner.PageLoadStarted();
  // A page whose process keeps dying is not loaded again; the window says
  // so instead.
  if (!impl->owner.PageProcessDied()) return;
  webkit_web_view_load_uri(impl->view, impl->startUri.c_str());
  impl->owner.PageRestarted();
}

// Always TRUE, so GTK never destroys the window itself. An allowed close goes through Close and
// its idle step.
gboolean MainWindow::Impl::OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
  MainWindow& owner = static_cast<Impl*>(self)->owner;
  if (owner.SystemCloseAllowed()) owner.Close();
  return TRUE;  // closed from the main loop, as Close does
}

// The source stays installed, so a repeated SIGTERM or SIGHUP calls EndSession again, until
// FinishClosing removes the watch.
gboolean MainWindow::Impl::OnSessionSignal(gpointer self) {
  static_cast<Impl*>(self)->owner.EndSession();
  return G_SOURCE_CONTINUE;
}

}  // namespace atl_web_core
