#!/usr/bin/python3
"""A serial line that loses chosen frames, for tests: two pseudo-terminals whose masters this relay
joins, passing every byte on at once, except the NP frames chosen with --drop on their way from the
second end (B, the updater's) to the first (A, the tool's), which it drops whole.

  --drop COMMAND:N   drop the N-th frame (counted from 1) whose command byte (byte 2) is COMMAND

Prints "READY SLAVE_A SLAVE_B", then "dropped HEX" for every frame it dropped; runs until stdin
closes or --lifetime s have passed.
"""

import argparse
import os
import select
import sys
import termios
import time
import tty

START = 0x30


def open_pty():
    master, slave = os.openpty()
    tty.setraw(slave, termios.TCSANOW)
    attrs = termios.tcgetattr(slave)
    attrs[3] &= ~termios.ECHO
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    os.set_blocking(master, False)
    return master, slave, os.ttyname(slave)


def write_all(fd, data):
    view = memoryview(data)
    while view:
        try:
            view = view[os.write(fd, view):]
        except BlockingIOError:
            select.select([], [fd], [], 0.01)


class FrameFilter:
    """Cuts the byte stream into NP frames and drops the chosen ones."""

    def __init__(self, drops):
        self.drops = drops  # {command: set of occurrences}
        self.seen = {}
        self.buffer = bytearray()

    def feed(self, data):
        """Returns (bytes to pass on, dropped frames)."""
        self.buffer += data
        out, dropped = bytearray(), []
        while self.buffer:
            if self.buffer[0] != START:
                out.append(self.buffer.pop(0))
                continue
            if len(self.buffer) < 2:
                break
            length = (self.buffer[1] & 0x1F) + 7
            if len(self.buffer) < length:
                break
            frame = bytes(self.buffer[:length])
            del self.buffer[:length]
            command = frame[2] if len(frame) > 2 else -1
            self.seen[command] = self.seen.get(command, 0) + 1
            if self.seen[command] in self.drops.get(command, ()):
                dropped.append(frame)
            else:
                out += frame
        return bytes(out), dropped


def read_some(fd):
    try:
        return os.read(fd, 65536)
    except (BlockingIOError, OSError):
        return b''


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--drop', action='append', default=[])
    parser.add_argument('--lifetime', type=float, default=600.0)
    args = parser.parse_args()
    drops = {}
    for item in args.drop:
        command, occurrence = (int(x) for x in item.split(':'))
        drops.setdefault(command, set()).add(occurrence)
    master_a, slave_a, path_a = open_pty()
    master_b, slave_b, path_b = open_pty()
    to_a = FrameFilter(drops)
    print('READY %s %s' % (path_a, path_b), flush=True)
    end = time.monotonic() + args.lifetime
    while time.monotonic() < end:
        ready, _, _ = select.select([master_a, master_b, sys.stdin], [], [], 0.5)
        if sys.stdin in ready and not sys.stdin.readline():
            break
        if master_a in ready:
            write_all(master_b, read_some(master_a))
        if master_b in ready:
            passed, dropped = to_a.feed(read_some(master_b))
            write_all(master_a, passed)
            for frame in dropped:
                print('dropped %s' % frame.hex(), flush=True)
    for fd in (master_a, slave_a, master_b, slave_b):
        os.close(fd)
    return 0


if __name__ == '__main__':
    sys.exit(main())
