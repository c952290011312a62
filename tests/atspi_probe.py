#!/usr/bin/python3
# What a screen reader gets from the panel over AT-SPI.
#   atspi_probe.py name PROGRAM          prints the name of PROGRAM's status bar
#   atspi_probe.py list PROGRAM WINDOW   prints "focused" when the first list in PROGRAM's
#                                        window WINDOW has the keyboard, then its entries
#   atspi_probe.py announced PROGRAM S   waits up to S seconds for a name change of that status
#                                        bar and prints "announced: <name>" (after "listening"
#                                        once the listener is registered)
# Exit 0 when found, 1 when not.
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def status_bars(node, found, depth=0):
    if node is None or depth > 30:
        return
    try:
        if node.get_role() == Atspi.Role.STATUS_BAR:
            found.append(node)
        for i in range(node.get_child_count()):
            status_bars(node.get_child_at_index(i), found, depth + 1)
    except GLib.GError:
        pass


def first_with_role(node, roles, depth=0):
    if node is None or depth > 30:
        return None
    try:
        if node.get_role() in roles:
            return node
        for i in range(node.get_child_count()):
            found = first_with_role(node.get_child_at_index(i), roles, depth + 1)
            if found is not None:
                return found
    except GLib.GError:
        pass
    return None


def application(program):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name().lower() == program.lower():
            return app
    return None


def main():
    mode, program = sys.argv[1], sys.argv[2]
    Atspi.init()
    app = application(program)
    if app is None:
        print("no application " + program, file=sys.stderr)
        return 1
    if mode == "name":
        bars = []
        status_bars(app, bars)
        if not bars:
            print("no status bar", file=sys.stderr)
            return 1
        print(bars[0].get_name())
        return 0

    if mode == "list":
        window = None
        for i in range(app.get_child_count()):
            child = app.get_child_at_index(i)
            if child is not None and child.get_name() == sys.argv[3]:
                window = child
        if window is None:
            print("no window " + sys.argv[3], file=sys.stderr)
            return 1
        entries = first_with_role(window, (Atspi.Role.LIST, Atspi.Role.LIST_BOX))
        if entries is None:
            print("no list", file=sys.stderr)
            return 1
        if entries.get_state_set().contains(Atspi.StateType.FOCUSED):
            print("focused")
        for i in range(entries.get_child_count()):
            print(entries.get_child_at_index(i).get_name())
        return 0

    seconds = float(sys.argv[3])
    heard = []

    def on_event(event):
        source = event.source
        try:
            if source is not None and source.get_role() == Atspi.Role.STATUS_BAR:
                heard.append(source.get_name())
                print("announced: " + source.get_name(), flush=True)
                Atspi.event_quit()
        except GLib.GError:
            pass

    listener = Atspi.EventListener.new(on_event)
    listener.register("object:property-change:accessible-name")
    print("listening", flush=True)
    GLib.timeout_add(int(seconds * 1000), Atspi.event_quit)
    Atspi.event_main()
    return 0 if heard else 1


sys.exit(main())
