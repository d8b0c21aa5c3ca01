#!/usr/bin/python3
"""A serial line between two programs for benchmarks: two pseudo-terminals whose masters this
relay joins, delivering the bytes in each direction no faster than the line rate (--baud, ten bit
times a byte). A chunk read at time t is written out once its last byte would have arrived:
max(t, the end of what the line still carries) + bytes x 10 / baud.

Prints "READY SLAVE_A SLAVE_B" and runs until stdin closes or --lifetime s have passed; then
prints "bytes A_TO_B B_TO_A".
"""

import argparse
import os
import select
import sys
import termios
import time
import tty

# The last stretch before a chunk is due is spun, not slept: a sleeping select wakes late by the
# timer slack and the scheduler, which a benchmark would count as the programs' own time.
SPIN_S = 0.001


def open_pty():
    master, slave = os.openpty()
    tty.setraw(slave, termios.TCSANOW)
    attrs = termios.tcgetattr(slave)
    attrs[3] &= ~termios.ECHO
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    os.set_blocking(master, False)
    return master, slave, os.ttyname(slave)


class Direction:
    def __init__(self, source, target, byte_time):
        self.source, self.target, self.byte_time = source, target, byte_time
        self.line_free = 0.0
        self.pending = []  # (due time, bytes)
        self.count = 0

    def read(self, now):
        try:
            data = os.read(self.source, 65536)
        except (BlockingIOError, OSError):
            return
        if data:
            self.line_free = max(now, self.line_free) + len(data) * self.byte_time
            self.pending.append((self.line_free, data))
            self.count += len(data)

    def flush(self, now):
        while self.pending and self.pending[0][0] <= now:
            data = self.pending.pop(0)[1]
            view = memoryview(data)
            while view:
                try:
                    view = view[os.write(self.target, view):]
                except BlockingIOError:
                    select.select([], [self.target], [], 0.01)

    def next_due(self):
        return self.pending[0][0] if self.pending else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--baud', type=int, default=115200)
    parser.add_argument('--lifetime', type=float, default=3600.0)
    args = parser.parse_args()
    master_a, slave_a, path_a = open_pty()
    master_b, slave_b, path_b = open_pty()
    byte_time = 10.0 / args.baud
    a_to_b = Direction(master_a, master_b, byte_time)
    b_to_a = Direction(master_b, master_a, byte_time)
    print('READY %s %s' % (path_a, path_b), flush=True)
    end = time.monotonic() + args.lifetime
    while time.monotonic() < end:
        now = time.monotonic()
        dues = [d for d in (a_to_b.next_due(), b_to_a.next_due()) if d is not None]
        timeout = max(0.0, min(dues) - now - SPIN_S) if dues else 0.5
        ready, _, _ = select.select([master_a, master_b, sys.stdin], [], [], timeout)
        now = time.monotonic()
        if sys.stdin in ready and not sys.stdin.readline():
            break
        if master_a in ready:
            a_to_b.read(now)
        if master_b in ready:
            b_to_a.read(now)
        a_to_b.flush(now)
        b_to_a.flush(now)
    print('bytes %d %d' % (a_to_b.count, b_to_a.count), flush=True)
    for fd in (master_a, slave_a, master_b, slave_b):
        os.close(fd)
    return 0


if __name__ == '__main__':
    sys.exit(main())
