#!/usr/bin/python3
"""A plain echo peer: the floor of a link's round trip, without any of the agent's code.

Listens on a pseudo-terminal, on a TCP port and on a UDP port of the given loopback
address; every byte read on one of them is written back on the same link (a UDP datagram
to its sender). Prints one line "READY {json}" with the pty path and the two ports, and
ends on "quit" on stdin, when stdin closes, or after --lifetime s.
"""

import argparse
import json
import os
import selectors
import socket
import sys
import termios
import time
import tty


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--host', default='127.0.0.1')
    parser.add_argument('--lifetime', type=float, default=600.0)
    args = parser.parse_args()

    master, slave = os.openpty()
    tty.setraw(slave, termios.TCSANOW)
    attrs = termios.tcgetattr(slave)
    attrs[3] &= ~termios.ECHO
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    os.set_blocking(master, False)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.host, 0))
    listener.listen(4)
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind((args.host, 0))

    sel = selectors.DefaultSelector()
    sel.register(master, selectors.EVENT_READ, 'pty')
    sel.register(listener, selectors.EVENT_READ, 'listen')
    sel.register(udp, selectors.EVENT_READ, 'udp')
    sel.register(sys.stdin, selectors.EVENT_READ, 'stdin')
    print('READY ' + json.dumps({'pty': os.ttyname(slave), 'tcp': listener.getsockname()[1],
                                 'udp': udp.getsockname()[1]}), flush=True)

    deadline = time.monotonic() + args.lifetime
    while time.monotonic() < deadline:
        for key, _ in sel.select(timeout=0.5):
            kind = key.data
            if kind == 'pty':
                try:
                    os.write(master, os.read(master, 4096))
                except OSError:
                    pass
            elif kind == 'listen':
                conn, _ = listener.accept()
                sel.register(conn, selectors.EVENT_READ, 'tcp')
            elif kind == 'tcp':
                data = key.fileobj.recv(4096)
                if data:
                    key.fileobj.sendall(data)
                else:
                    sel.unregister(key.fileobj)
                    key.fileobj.close()
            elif kind == 'udp':
                data, peer = udp.recvfrom(4096)
                udp.sendto(data, peer)
            else:
                line = sys.stdin.readline()
                if not line or line.strip() == 'quit':
                    return


if __name__ == '__main__':
    main()
