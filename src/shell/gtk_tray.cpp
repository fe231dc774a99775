// The tray icon as a StatusNotifierItem on the session bus. The item lives on
// its own well-known name and registers with org.kde.StatusNotifierWatcher
// whenever a watcher is (or later becomes) present; without one the program
// runs on without an icon.
//
// Threading: GDBus delivers the bus callbacks (name owned or lost, watcher
// seen or gone, method calls, property reads) on the main loop, so the clicks
// reach their handlers on the main thread and the tray state needs no lock.
#include <unistd.h>

#include "base/logging.h"
#include "shell/gtk_internal.h"

namespace quarrow::shell {

namespace {

constexpr const char* kTarget = "brelt::tray";
// Used three times over: as the name watched on the bus, and as both destination and interface of
// the registration call.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
// The registration call passes only a bus name and no path, so the object has to sit at the path
// where panels look for it by convention.
constexpr const char* kItemPath = "/StatusNotifierItem";

// GDBus uses this description to check incoming calls and property reads, so a type given here
// must match the variant that get_property builds for that name. A new property needs a change in
// both places.
const char* const kIntrospection = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

}  // namespace

// Heap-allocated and held by the App, while the GLib callbacks carry a raw pointer to it as user
// data; its address must therefore stay the same until destroy_tray has ended the watches. The
// struct has no destructor of its own: the bus, node and pixmap references are given back by
// destroy_tray, and deleting a Tray alone would leak them.
struct Tray {
  App* app = nullptr;
  App::TrayOptions options;
  std::string bus_name;
  // For all three ids 0 means "not set up", which is how destroy_tray knows what there is to undo.
  guint own_id = 0;
  guint watch_id = 0;
  guint object_id = 0;
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  // IconPixmap data, one per size: ARGB32 in network byte order.
  std::vector<std::pair<int, GBytes*>> argb;
  // Registration needs both this and watcher_present. The two come from independent bus callbacks,
  // in either order.
  bool name_owned = false;
  bool watcher_present = false;
  // The watcher took the item: a panel shows the icon. Until then, and once
  // the watcher is gone, nothing on screen leads back to a hidden window.
  bool registered = false;
};

namespace {

// Builds the IconPixmap value anew for each read. The builder has an explicit type, so with no
// icons the result is still a valid empty array. Each variant takes its own reference to the
// bytes, so t.argb keeps its own. The one size stands for both width and height, which means icons
// must be square.
GVariant* pixmaps(Tray& t) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  for (auto& [size, bytes] : t.argb)
    g_variant_builder_add(&b, "(ii@ay)", size, size,
                          g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE));
  return g_variant_builder_end(&b);
}

// GDBus turns away names missing from the introspection data before calling this, and each
// property declared there has a branch below. The returned variant is floating and GDBus takes it
// over, so nothing is released here.
GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* name, GError**, gpointer data) {
  Tray& t = *static_cast<Tray*>(data);
  std::string p = name;
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string(t.options.id.c_str());
  if (p == "Title") return g_variant_new_string(t.options.title.c_str());
  if (p == "Status") return g_variant_new_string("Active");
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName")
    return g_variant_new_string("");
  if (p == "IconPixmap") return pixmaps(t);
  if (p == "ToolTip") {
    // g_variant_new consumes the builder, so it needs neither an end nor a clear. The tooltip text
    // goes into the title field, with no icon and no longer description.
    GVariantBuilder empty;
    g_variant_builder_init(&empty, G_VARIANT_TYPE("a(iiay)"));
    return g_variant_new("(sa(iiay)ss)", "", &empty, t.options.tooltip.c_str(), "");
  }
  // With TRUE a panel would prefer the menu on a left click too, and Activate might not arrive.
  if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  return nullptr;
}

void call_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                 GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  Tray& t = *static_cast<Tray*>(data);
  std::string m = method;
  // Answered before the handler runs, so the panel does not wait for whatever the click sets off.
  // The call gives up our reference to the invocation, which owns the method name; that is why the
  // name was copied first. None of the declared methods returns a value, hence the null.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (m == "Activate") {
    if (t.options.on_left_click) t.options.on_left_click(*t.app);
  } else if (m == "ContextMenu") {
    if (t.options.on_right_click) t.options.on_right_click(*t.app);
  }
  // SecondaryActivate (middle click) and Scroll do nothing.
}

// No setter is needed because the introspection data declares every property read-only. GDBus
// keeps using the table while the object is registered, so it has static storage.
const GDBusInterfaceVTable kVTable = {call_method, get_property, nullptr, {}};

// Called from both on_name_acquired and on_watcher_appeared; whichever comes last gets past the
// check. If the watcher is seen first, that call returns early and the one made on owning the name
// registers. A watcher that restarts triggers a new registration, since it knows nothing of the
// earlier one.
void register_with_watcher(Tray& t) {
  if (!t.bus || !t.name_owned || !t.watcher_present) return;
  g_dbus_connection_call(
      t.bus, kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem",
      g_variant_new("(s)", t.bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        // The tray lives until the loop has ended (destroy_tray), so it is
        // still there for a reply the loop delivers.
        Tray& tray = *static_cast<Tray*>(data);
        GError* err = nullptr;
        GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err);
        if (r) {
          g_variant_unref(r);
          // Not simply true: if the watcher has been seen to vanish before this reply is handled,
          // the flag must stay false.
          tray.registered = tray.watcher_present;
          QLOG_INFO(kTarget, "tray icon registered with the StatusNotifierWatcher");
        } else {
          // There is no retry on a timer; the next attempt comes with the next name or watcher
          // event.
          QLOG_WARN(kTarget, "tray icon registration failed: {}", err ? err->message : "?");
        }
        if (err) g_error_free(err);
      },
      &t);
}

// GDBus calls this before it requests the name, so the object is already exported when the name
// becomes visible and a panel starts reading properties.
void on_bus_acquired(GDBusConnection* bus, const gchar*, gpointer data) {
  Tray& t = *static_cast<Tray*>(data);
  t.bus = G_DBUS_CONNECTION(g_object_ref(bus));
  GError* err = nullptr;
  t.object_id = g_dbus_connection_register_object(bus, kItemPath, t.node->interfaces[0], &kVTable,
                                                  &t, nullptr, &err);
  if (!t.object_id) {
    QLOG_WARN(kTarget, "tray icon object not exported: {}", err ? err->message : "?");
    if (err) g_error_free(err);
  }
}

void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
  Tray& t = *static_cast<Tray*>(data);
  t.name_owned = true;
  register_with_watcher(t);
}

// Also called when no bus connection could be made at all, in which case `bus` is null.
void on_name_lost(GDBusConnection* bus, const gchar* name, gpointer data) {
  Tray& t = *static_cast<Tray*>(data);
  t.name_owned = false;
  t.registered = false;
  if (!bus)
    QLOG_WARN(kTarget, "no session bus: running without a tray icon");
  else
    QLOG_WARN(kTarget, "tray icon bus name {} not owned", name);
}

void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  Tray& t = *static_cast<Tray*>(data);
  t.watcher_present = true;
  register_with_watcher(t);
}

// g_bus_watch_name reports the initial state as well, so this also runs once at start-up when no
// watcher is there.
void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  Tray& t = *static_cast<Tray*>(data);
  t.watcher_present = false;
  t.registered = false;
  QLOG_WARN(kTarget,
            "no StatusNotifierWatcher on the session bus; the tray icon appears when one starts");
}

}  // namespace

// Defined where Tray is complete, so code that only sees it declared can still hold the owning
// pointer. It frees the memory alone.
void TrayDeleter::operator()(Tray* tray) const {
  delete tray;
}

// The watch and the name go first, so that their callbacks stop before the Tray is freed. The
// object must be unregistered while the bus reference is still held. The pointer is null
// afterwards, so a second call does nothing.
void destroy_tray(std::unique_ptr<Tray, TrayDeleter>& tray) {
  if (!tray) return;
  if (tray->watch_id) g_bus_unwatch_name(tray->watch_id);
  if (tray->own_id) g_bus_unown_name(tray->own_id);
  if (tray->object_id && tray->bus) g_dbus_connection_unregister_object(tray->bus, tray->object_id);
  if (tray->bus) g_object_unref(tray->bus);
  if (tray->node) g_dbus_node_info_unref(tray->node);
  for (auto& [size, bytes] : tray->argb) g_bytes_unref(bytes);
  tray.reset();
}

bool App::tray_icon_shown() const {
  return impl_->tray && impl_->tray->registered;
}

// Success means the bus requests are under way, not that an icon is visible: the name, the watcher
// and the registration are all settled later by callbacks on the loop.
Result<void> App::create_tray(const TrayOptions& options) {
  if (impl_->tray) return fail("the tray icon exists already");
  std::unique_ptr<Tray, TrayDeleter> t(new Tray());
  t->app = this;
  t->options = options;
  GError* err = nullptr;
  t->node = g_dbus_node_info_new_for_xml(kIntrospection, &err);
  if (!t->node) {
    std::string msg = err ? err->message : "bad introspection data";
    if (err) g_error_free(err);
    return fail(msg);
  }
  // Every size: the panel picks the one nearest its own icon size.
  for (const auto& icon : impl_->icons) {
    const auto& rgba = icon.rgba;
    std::string argb(rgba.size(), '\0');
    // Moves alpha from last to first in each pixel: bytes 10 20 30 255 (RGBA) become 255 10 20 30
    // (ARGB). Working on bytes gives network order on any host. The buffer length must be a
    // multiple of 4, or the last round reads past its end.
    for (size_t i = 0; i < rgba.size(); i += 4) {
      argb[i] = static_cast<char>(rgba[i + 3]);
      argb[i + 1] = static_cast<char>(rgba[i]);
      argb[i + 2] = static_cast<char>(rgba[i + 1]);
      argb[i + 3] = static_cast<char>(rgba[i + 2]);
    }
    // g_bytes_new copies, so the local buffer may go at the end of the round.
    t->argb.emplace_back(icon.size, g_bytes_new(argb.data(), argb.size()));
  }
  // The naming pattern of the StatusNotifierItem convention, process id then item number: process
  // 4321 gets org.kde.StatusNotifierItem-4321-1.
  t->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  // Moving the unique_ptr leaves the object where it is, so this pointer stays good as user data
  // for the callbacks.
  Tray* raw = t.get();
  impl_->tray = std::move(t);
  raw->own_id =
      g_bus_own_name(G_BUS_TYPE_SESSION, raw->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                     on_bus_acquired, on_name_acquired, on_name_lost, raw, nullptr);
  raw->watch_id = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                   on_watcher_appeared, on_watcher_vanished, raw, nullptr);
  return {};
}

}  // namespace quarrow::shell
