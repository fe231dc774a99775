#!/usr/bin/python3
"""Prints the properties of a StatusNotifierItem as one JSON line: the bus
name in argv[1]; each icon pixmap is summarised (size, byte count, the SHA-256
of its ARGB32 bytes)."""
import hashlib
import json
import sys

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
reply = bus.call_sync(sys.argv[1], "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                      "GetAll", GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), None,
                      Gio.DBusCallFlags.NONE, 5000, None)
props = reply.unpack()[0]
out = {k: v for k, v in props.items() if k != "IconPixmap"}
pix = props.get("IconPixmap") or []
out["IconPixmap"] = [{"w": w, "h": h, "bytes": len(data),
                      "sha256": hashlib.sha256(bytes(data)).hexdigest()} for (w, h, data) in pix]
print(json.dumps(out))
