#!/usr/bin/python3
"""Prints the properties of a StatusNotifierItem as one JSON line: the bus
name in argv[1]; the icon is summarised (size, byte count, one pixel)."""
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
                      "centre_argb": list(data[(128 * w + 128) * 4:(128 * w + 128) * 4 + 4]),
                      "corner_alpha": data[0]} for (w, h, data) in pix]
print(json.dumps(out))
