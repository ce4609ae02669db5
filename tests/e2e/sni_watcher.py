"""A StatusNotifierItem watcher for the end-to-end tests, standing in for a desktop's panel
(KDE Plasma, GNOME's AppIndicator extension, XFCE, waybar): it owns
org.kde.StatusNotifierWatcher on the session bus, says that a host is there, and writes
each item that registers or goes to its standard output, one line each:

    registered <bus name> <object path>
    unregistered <bus name> <object path>

It prints "ready" once it owns its name. Needs python3-dbus and python3-gi (Debian's
/usr/bin/python3); runs until it is terminated.
"""

import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
PROPERTIES = "org.freedesktop.DBus.Properties"
ITEM_PATH = "/StatusNotifierItem"

# Qt reads the watcher's properties through its introspection data: they must be listed.
PROPERTY_XML = """
  <interface name="org.kde.StatusNotifierWatcher">
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
"""


def say(line: str) -> None:
    print(line, flush=True)


class Watcher(dbus.service.Object):
    def __init__(self, bus: dbus.Bus):
        super().__init__(bus, WATCHER_PATH)
        self.bus = bus
        self.items: list[tuple[str, str]] = []
        bus.add_signal_receiver(self.owner_changed, "NameOwnerChanged",
                                "org.freedesktop.DBus", "org.freedesktop.DBus",
                                "/org/freedesktop/DBus")

    def _values(self) -> dict:
        return {
            "RegisteredStatusNotifierItems":
                dbus.Array([name + path for name, path in self.items], signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # An item names its bus name (its object at the usual path) or its object path (on
        # the caller's connection).
        if service.startswith("/"):
            name, path = sender, str(service)
        else:
            name, path = str(service), ITEM_PATH
        if (name, path) in self.items:
            return
        self.items.append((name, path))
        say(f"registered {name} {path}")
        self.StatusNotifierItemRegistered(name + path)

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemUnregistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        values = self._values()
        if interface != WATCHER or name not in values:
            raise dbus.exceptions.DBusException(f"no property {interface}.{name}",
                                                name="org.freedesktop.DBus.Error.UnknownProperty")
        return values[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self._values() if interface == WATCHER else {}

    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, in_signature="", out_signature="s",
                         path_keyword="object_path", connection_keyword="connection")
    def Introspect(self, object_path, connection):
        xml = super().Introspect(object_path, connection)
        head, _, tail = xml.rpartition("</node>")
        return head + PROPERTY_XML + "</node>" + tail

    def owner_changed(self, name, old, new):
        if new:
            return
        for item in [i for i in self.items if i[0] == name]:
            self.items.remove(item)
            say(f"unregistered {item[0]} {item[1]}")
            self.StatusNotifierItemUnregistered(item[0] + item[1])


def main() -> None:
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    say("ready")
    loop.run()
    del name, watcher


if __name__ == "__main__":
    sys.exit(main())
