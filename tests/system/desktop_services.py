#!/usr/bin/python3
"""Stand-ins for two desktop services on the session bus, for the tests:

  desktop_services.py notifications FILE   org.freedesktop.Notifications
  desktop_services.py file-manager FILE    org.freedesktop.FileManager1

Each owns its well-known name, appends one JSON line per call to FILE
({"method": ..., "args": [...]}) and writes {"ready": true} once it owns the
name."""
import json
import sys

from gi.repository import Gio, GLib

SERVICES = {
    "notifications": (
        "org.freedesktop.Notifications",
        "/org/freedesktop/Notifications",
        """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>""",
    ),
    "file-manager": (
        "org.freedesktop.FileManager1",
        "/org/freedesktop/FileManager1",
        """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>""",
    ),
}

kind, path = sys.argv[1], sys.argv[2]
name, object_path, xml = SERVICES[kind]
out = open(path, "a", buffering=1)
node = Gio.DBusNodeInfo.new_for_xml(xml)
count = 0


def plain(value):
    """The call's arguments as JSON: hints and other variants as their values."""
    if isinstance(value, GLib.Variant):
        return plain(value.unpack())
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    return value


def on_call(conn, sender, obj, iface, method, params, invocation):
    global count
    out.write(json.dumps({"method": method, "args": plain(params.unpack())}) + "\n")
    if method == "Notify":
        count += 1
        invocation.return_value(GLib.Variant("(u)", (count,)))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("test", "quarrow", "1", "1.2")))
    else:
        invocation.return_value(None)


def on_bus(conn, _name):
    conn.register_object(object_path, node.interfaces[0], on_call, None, None)


def on_name(_conn, _name):
    out.write(json.dumps({"ready": True}) + "\n")


Gio.bus_own_name(Gio.BusType.SESSION, name, Gio.BusNameOwnerFlags.NONE, on_bus, on_name, None)
GLib.MainLoop().run()
