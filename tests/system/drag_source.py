#!/usr/bin/python3
"""A tiny file manager for the drop tests: a window at the top-left corner of
the screen that offers the text/uri-list read from the file argv[1] (bytes as
they are) when dragged. Prints "ready" once shown, then one line per drag:
"end" when the drop was taken, "failed <result>" when it was not (no-target:
nothing under the pointer takes it)."""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

uri_list = open(sys.argv[1], "rb").read()
say = lambda text: (print(text), sys.stdout.flush())

win = Gtk.Window(title="QuarrowDragSource")
win.set_decorated(False)
win.set_default_size(80, 80)
win.move(0, 0)
box = Gtk.EventBox()
box.add(Gtk.Label(label="drag"))
win.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                    Gdk.DragAction.COPY)
failed = {"why": None}


def on_get(_widget, _ctx, data, _info, _time):
    data.set(Gdk.Atom.intern("text/uri-list", False), 8, uri_list)


def on_failed(_widget, _ctx, result):
    failed["why"] = result.value_nick
    return False


def on_end(_widget, _ctx):
    say("failed " + failed["why"] if failed["why"] else "end")
    failed["why"] = None


box.connect("drag-data-get", on_get)
box.connect("drag-failed", on_failed)
box.connect("drag-end", on_end)
win.connect("map-event", lambda *_: GLib.timeout_add(200, lambda: say("ready")))
win.show_all()
Gtk.main()
