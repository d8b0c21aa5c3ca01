#!/usr/bin/python3
"""One end of an updater-protocol link for tests and benchmarks: the tool in front of the
updater, or the board in front of the tool's transport adapter.

Opens a serial device (--tty PATH, for example one end of a socat pty pair), puts it in raw
mode and prints "READY" once it is open. Commands, one per line on stdin, each answered by one
line beginning with "ok" or "error":
  send CMD ERR EV RS DATAHEX|-     one updater packet (command, error code, event bit,
                                   resending bit, data); -> ok FRAMEHEX
  damaged CMD ERR EV RS DATAHEX|- INDEX
                                   the same packet with bit 4 of byte INDEX flipped
  raw HEX                          raw bytes as they are
  read MS                          the next frame within MS ms:
                                   -> ok frame CMD ERR EV RS DATAHEX|-   or   ok none;
                                   bytes that do not make a frame with good check bytes are
                                   dropped one start byte at a time (-> counted in "stats")
  silence MS                       -> ok when no byte arrives within MS ms, else error HEX
  upload ID PATH PARTSIZE          StartGettingFile, the parts, FinishGettingFile, each answer
                                   checked (command, error code 240, data); -> ok REQUESTS
  stats                            -> ok bad=N (bytes dropped while looking for frames)
  quit
The peer ends when stdin closes or after --lifetime s, whichever comes first.

The frame layout and the file checksum are written here from the protocol; the check bytes are
those of the simulated NP station, which are independent of the production code.
"""

import argparse
import os
import select
import sys
import termios
import time
import tty
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from np_station import check_bytes  # noqa: E402

START = 0x30
NO_ERROR = 240


def build_frame(cmd, err, ev, rs, data):
    header = bytes([START, (ev << 6) | (rs << 5) | len(data), cmd, err, 0])
    body = header + data
    return body + check_bytes(body)


class Peer:
    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd, termios.TCSANOW)
        attrs = termios.tcgetattr(self.fd)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)
        self.buffer = bytearray()
        self.dropped = 0
        self.event = 0

    def write(self, data):
        view = memoryview(data)
        while view:
            try:
                view = view[os.write(self.fd, view):]
            except BlockingIOError:
                select.select([], [self.fd], [], 1.0)

    def pull(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], max(0.0, timeout))
        if not ready:
            return False
        try:
            chunk = os.read(self.fd, 4096)
        except (BlockingIOError, OSError):
            return False
        self.buffer += chunk
        return bool(chunk)

    def take_frame(self):
        while True:
            start = self.buffer.find(START)
            if start < 0:
                self.dropped += len(self.buffer)
                self.buffer.clear()
                return None
            self.dropped += start
            del self.buffer[:start]
            if len(self.buffer) < 2:
                return None
            length = (self.buffer[1] & 0x1F) + 7
            if len(self.buffer) < length:
                return None
            frame = bytes(self.buffer[:length])
            if check_bytes(frame[:-2]) == frame[-2:]:
                del self.buffer[:length]
                return frame
            self.dropped += 1
            del self.buffer[:1]

    def read_frame(self, ms):
        deadline = time.monotonic() + ms / 1000.0
        while True:
            frame = self.take_frame()
            if frame is not None:
                return frame
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None
            self.pull(remaining)

    def next_event(self):
        self.event ^= 1
        return self.event

    def request(self, cmd, data, ms=5000):
        self.write(build_frame(cmd, 0, self.next_event(), 0, data))
        return self.read_frame(ms)

    def upload(self, file_id, path, part_size):
        with open(path, 'rb') as fh:
            content = fh.read()
        checksum = zlib.crc32(content) & 0xFFFFFFFF
        steps = [(1, bytes([file_id]) + len(content).to_bytes(4, 'big') + checksum.to_bytes(4, 'big'),
                  bytes([file_id, 2]))]
        for offset in range(0, len(content), part_size):
            steps.append((2, bytes([file_id]) + content[offset:offset + part_size], bytes([file_id])))
        steps.append((3, bytes([file_id]), bytes([file_id])))
        for index, (cmd, data, expected) in enumerate(steps):
            answer = self.request(cmd, data)
            if answer is None:
                return 'error no answer to request %d (command %d)' % (index, cmd)
            got = describe(answer)
            if answer[2] != cmd or answer[3] != NO_ERROR or answer[5:-2] != expected:
                return 'error request %d (command %d) answered %s' % (index, cmd, got)
        return 'ok %d' % len(steps)


def describe(frame):
    data = frame[5:-2]
    return 'frame %d %d %d %d %s' % (frame[2], frame[3], (frame[1] >> 6) & 1, (frame[1] >> 5) & 1,
                                    data.hex() if data else '-')


def command(peer, line):
    words = line.split()
    if not words:
        return 'error empty'
    name, args = words[0], words[1:]
    if (name == 'send' and len(args) == 5) or (name == 'damaged' and len(args) == 6):
        cmd, err, ev, rs = (int(a) for a in args[:4])
        frame = bytearray(build_frame(cmd, err, ev, rs, b'' if args[4] == '-' else bytes.fromhex(args[4])))
        if name == 'damaged':
            frame[int(args[5])] ^= 0x10
        peer.write(bytes(frame))
        return 'ok ' + frame.hex()
    if name == 'raw' and len(args) == 1:
        peer.write(bytes.fromhex(args[0]))
        return 'ok'
    if name == 'read' and len(args) == 1:
        frame = peer.read_frame(int(args[0]))
        return 'ok none' if frame is None else 'ok ' + describe(frame)
    if name == 'silence' and len(args) == 1:
        deadline = time.monotonic() + int(args[0]) / 1000.0
        while not peer.buffer and time.monotonic() < deadline:
            peer.pull(deadline - time.monotonic())
        return 'ok' if not peer.buffer else 'error ' + bytes(peer.buffer).hex()
    if name == 'upload' and len(args) == 3:
        return peer.upload(int(args[0]), args[1], int(args[2]))
    if name == 'stats':
        return 'ok bad=%d' % peer.dropped
    return 'error unknown command: ' + line


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--tty', required=True)
    parser.add_argument('--lifetime', type=float, default=120.0)
    args = parser.parse_args(argv)
    peer = Peer(args.tty)
    end = time.monotonic() + args.lifetime
    print('READY', flush=True)
    while time.monotonic() < end:
        ready, _, _ = select.select([sys.stdin], [], [], max(0.0, end - time.monotonic()))
        if not ready:
            continue
        line = sys.stdin.readline()
        if not line or line.strip() == 'quit':
            break
        try:
            reply = command(peer, line.strip())
        except (ValueError, IndexError) as error:
            reply = 'error ' + str(error)
        print(reply, flush=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
