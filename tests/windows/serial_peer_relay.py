#!/usr/bin/env python3
"""The module's side of serial lines for the Windows suites under Wine.

A Windows test cannot make a pseudo-terminal: this Linux process makes them for it and relays
their bytes over TCP on 127.0.0.1. Wine maps COMn to PORTS/comN (HKLM\\Software\\Wine\\Ports),
and this process points those links at its terminals on request.

Usage: serial_peer_relay.py PORTS READY_FILE. It listens on a free port and writes
"127.0.0.1:PORT" to READY_FILE once it takes connections. Each connection sends one line:
  open            a new terminal, raw: the answer is its path and a newline, and from then on
                  the connection carries the terminal's bytes both ways. Closing the connection
                  closes the terminal (the program sees the line hang up) and removes the links
                  that lead to it, so a later test finds no link to a terminal that is gone.
  link N PATH     PORTS/comN -> PATH, replacing any link there; the answer is "ok" or "error: why".
"""
import os
import select
import socket
import sys
import threading
import tty


def read_line(connection):
    line = b""
    while not line.endswith(b"\n"):
        byte = connection.recv(1)
        if not byte:
            break
        line += byte
    return line.decode("utf-8", "surrogateescape").strip()


def unlink_leading_to(ports, path):
    for name in os.listdir(ports):
        link = os.path.join(ports, name)
        if os.path.islink(link) and os.readlink(link) == path:
            os.unlink(link)


def serve_terminal(connection, ports):
    master, slave = os.openpty()
    # Raw from the start: an echoing terminal would send the program's bytes back to it. The
    # relay keeps the slave open too, so the line does not hang up while the program has it closed.
    tty.setraw(slave)
    path = os.ttyname(slave)
    connection.sendall(path.encode() + b"\n")
    os.set_blocking(master, False)
    to_master = b""
    while True:
        readable, writable, _ = select.select([connection, master], [master] if to_master else [], [])
        if connection in readable:
            try:
                data = connection.recv(65536)
            except OSError:  # reset by a test that ended with bytes unread
                break
            if not data:
                break
            to_master += data
        if master in readable:
            try:
                connection.sendall(os.read(master, 65536))
            except BlockingIOError:
                pass
        if master in writable:
            try:
                to_master = to_master[os.write(master, to_master):]
            except BlockingIOError:
                pass
    unlink_leading_to(ports, path)
    os.close(master)
    os.close(slave)
    connection.close()


def serve_link(connection, ports, request):
    _, number, target = request.split(" ", 2)
    link = os.path.join(ports, "com" + str(int(number)))
    try:
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(target, link)
        connection.sendall(b"ok\n")
    except OSError as error:
        connection.sendall(("error: %s\n" % error).encode())
    connection.close()


def serve(connection, ports):
    request = read_line(connection)
    if request == "open":
        serve_terminal(connection, ports)
    elif request.startswith("link "):
        serve_link(connection, ports, request)
    else:
        connection.sendall(b"error: unknown request\n")
        connection.close()


def main():
    ports, ready = sys.argv[1], sys.argv[2]
    os.makedirs(ports, exist_ok=True)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    with open(ready + ".new", "w") as f:
        f.write("127.0.0.1:%d\n" % listener.getsockname()[1])
    os.rename(ready + ".new", ready)
    while True:
        connection, _ = listener.accept()
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=serve, args=(connection, ports), daemon=True).start()


if __name__ == "__main__":
    main()
