#!/usr/bin/python3
"""Sends a window the close request a window manager sends for its close box.

Usage: xclose.py WINDOW [COUNT]   (COUNT requests back to back, default 1)
"""
import sys

from Xlib import X, display
from Xlib.protocol import event

d = display.Display()
window = d.create_resource_object("window", int(sys.argv[1], 0))
protocols = d.intern_atom("WM_PROTOCOLS")
delete = d.intern_atom("WM_DELETE_WINDOW")
for _ in range(int(sys.argv[2]) if len(sys.argv) > 2 else 1):
    message = event.ClientMessage(window=window, client_type=protocols,
                                  data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(message, event_mask=X.NoEventMask)
d.sync()  # a round trip: the server has taken the requests before the connection goes
d.close()
