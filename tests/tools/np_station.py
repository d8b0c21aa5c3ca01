#!/usr/bin/python3
"""Simulated NP station(s) for tests and benchmarks.

One process hosts one or several station addresses on one NP line and listens on any
mix of three links:
  --pty                a pseudo-terminal (the client opens the slave path it prints),
  --tcp [HOST:]PORT    as an IP-to-serial converter (drops the single 0x02 a client
                       sends right after connecting), PORT 0 picks a free port,
  --udp HOST:PORT      as a UDP converter (datagram = length n+1 low byte first, 0x33,
                       n NP bytes), PORT 0 picks a free port.
When everything listens it prints one line "READY {json}" on stdout with the pty path,
the bound ports and the control port. Every frame it receives or sends is logged with a
monotonic timestamp (--log FILE, default stderr). It ends by itself after --lifetime s,
and within half a second of its parent process (a test that aborted holds no ports).

Stations answer:
  - the address read (dst 255, src 255, dst port 15, payload FF 01): FF 01 <address>
    from the attached station (the first one unless another is marked "attached");
  - the presence check (dst port 11, payload 80): 80;
  - a read: a payload equal to a header of the station's table for that port is
    answered with header + value bytes;
  - a write: a payload that begins with a known header and is longer is applied to the
    table (value = the rest) and echoed;
  - a payload listed in the station's replies for that port gets exactly that reply (checked
    first, so any request/answer pair can be scripted);
  - discovery questions, when the station has a "discovery" profile (see Discovery below);
  - anything else: echoed (unknown "echo", the default) or ignored (unknown "silent").
The confirmed (sure) exchange: on C1 the station plays the --sure mode:
  accept   C3, then C4 after the frame, then the answer      (default)
  refuse   C2
  reject   C3, then C5 after the frame (no answer)
  silent   nothing
  noconfirm C3, then nothing after the frame

Control commands (one per line, on stdin and on the control TCP port; each answered by
one line beginning with "ok" or "error"):
  ping                                      -> ok pong
  set ADDR PORT HEADERHEX VALUEHEX          table entry
  get ADDR PORT HEADERHEX                   -> ok VALUEHEX
  reply ADDR PORT REQUESTHEX [REPLYHEX]     exact reply to one request payload (none: forget it)
  module ADDR ID [VERSION]                  discovery: add (or remove) a module of the station
  trap ADDR PORT PAYLOADHEX [DST]           unsolicited frame from ADDR:PORT (to DST, default
                                            the last requester, else 0)
  suresend ADDR PORT PAYLOADHEX [DST]       the same as a confirmed frame (C1 first)
  raw HEX                                   raw bytes on every link
  sure MODE                                 accept|refuse|reject|silent|noconfirm
  delay MS                                  answer delay of every station
  misbehave ADDR|* MODE [COUNT] [ARG]       none|silent|late|twice|wrongfirst|badcrc|
                                            garbage|split; COUNT answers (0 = until changed);
                                            ARG: late ms (default 3000), split pieces (3)
  unknown echo|silent
  stats                                     -> ok {json counters}
  reset                                     counters to zero
  quit

Scenario file (--scenario FILE, JSON), every key optional:
  {"stations": [{"address": 5, "attached": true,
                 "table": {"3": {"10": "0102"}}, "replies": {"3": {"2001": "2001AABB"}},
                 "misbehave": {"mode": "late", "count": 1, "arg": 500}}],
   "sure": "accept", "unknown": "echo", "delay_ms": 0, "lifetime": 60,
   "events": [{"at_ms": 500, "command": "trap 5 3 1001"}]}
Options --station ADDR (repeatable) add stations with empty tables.

Discovery (a station key "discovery", every key optional):
  {"version": "0B02",               version answer 80 <bytes> on port 11
   "extensions": true,              E0 04 on port 11: E0 04 and 20 bytes (else E0 00)
   "modules": {"0x0F": "0x0102", "0xE20": 1, "0xE60": "0x0103"},   module id -> version
   "silent_ports": [14]}            ports (11..15, 0xEnn) that never answer
  Modules answer: block lists (A7 and (module, register, byte) triples on port 11: the byte's
  half of the module's version, 00 00 00 for an absent module; E<n> names module 0xE<n>0),
  ТУТС 05 on port 15 and channel 0 A0 on port 10 (05/A0 and the version high byte first),
  the power unit 01 on port 0xE20 (01 and the version low byte first; absent: no answer) and
  the multiplexers 00 FF on ports 0xE30, 0xE40, 0xEA0 (00 FF and the version high byte first).
  Everything else of a profiled station is answered as above.
  Control command: module ADDR ID [VERSION] adds (or without VERSION removes) a module.

Only the standard library is used. The check bytes and the 7-bit coding are written here
from the protocol, independently of the production code.
"""

import argparse
import heapq
import json
import os
import selectors
import socket
import sys
import termios
import time
import tty

START = 0x30
SHORT = {
    0xC1: 'C1', 0xC2: 'C2', 0xC3: 'C3', 0xC4: 'C4', 0xC5: 'C5',
}


def short_frame(code):
    return bytes([START, code, code ^ 0x7F])


C1, C2, C3, C4, C5 = (short_frame(c) for c in (0xC1, 0xC2, 0xC3, 0xC4, 0xC5))
SHORT_FRAMES = {C1: 'C1', C2: 'C2', C3: 'C3', C4: 'C4', C5: 'C5'}


# ---------------------------------------------------------------------------
# Check bytes: each register is the remainder of the header and content bytes
# (read as one polynomial, first byte's top bit highest) divided by its generator.

def _remainder_table(generator):
    table = []
    for i in range(256):
        r = i
        for _ in range(8):
            r = ((r << 1) ^ generator) & 0xFF if r & 0x80 else (r << 1) & 0xFF
        table.append(r)
    return table


TABLE_A = _remainder_table(0x0E)
TABLE_B = _remainder_table(0x2A)


def check_bytes(data):
    a = b = 0
    for x in data:
        a = TABLE_A[a] ^ x
        b = TABLE_B[b] ^ x
    return bytes([a or 0xFF, b or 0xFF])


# ---------------------------------------------------------------------------
# 7-bit content coding.

def encode7(plain):
    if len(plain) < 2:
        return bytes(plain)
    data = plain[1:]
    out = bytearray([plain[0]])
    tails = []
    for start in range(0, len(data), 7):
        group = data[start:start + 7]
        tail = 0
        for x in group:
            tail = (tail << 1) | (x & 1)
            out.append((x >> 1) | 0x80)
        tails.append(tail | 0x80)
    return bytes(out + bytes(tails))


def decode7(coded):
    total = len(coded)
    if total < 3:
        return bytes(coded)
    # total = 1 + m + ceil(m / 7); find m.
    m = None
    for cand in range(1, total):
        if 1 + cand + (cand + 6) // 7 == total:
            m = cand
            break
    if m is None:
        return bytes(coded)
    data = coded[1:1 + m]
    tails = coded[1 + m:]
    out = bytearray([coded[0]])
    for g, start in enumerate(range(0, m, 7)):
        group = data[start:start + 7]
        k = len(group)
        for j, x in enumerate(group):
            bit = (tails[g] >> (k - 1 - j)) & 1
            out.append(((x << 1) & 0xFF) | bit)
    return bytes(out)


def needs_coding(content, port_nibble):
    """Whether a content sent to/from a port with that nibble travels coded."""
    if port_nibble == 0xE and content:
        nxt = content[1] if len(content) > 1 else 0
        return not (content[0] == 2 and nxt < 160)
    first = content[0] if content else 0
    return first >= 160


# ---------------------------------------------------------------------------
# Frames.

class Frame:
    def __init__(self, raw):
        self.raw = bytes(raw)
        self.flags = raw[1]
        self.dst = raw[2]
        self.src = raw[3]
        self.dst_nib = raw[4] >> 4
        self.src_nib = raw[4] & 0x0F
        self.content = bytes(raw[5:-2])
        self.crc_ok = check_bytes(raw[:-2]) == raw[-2:]
        self.sure = bool(self.flags & 0x20)

    def plain_content(self):
        """The content with the coding undone (as the addressed station sees it)."""
        if self.dst == 255 and self.src == 255:
            return self.content
        if needs_coding(self.content, self.dst_nib):
            return decode7(self.content)
        return self.content

    @staticmethod
    def split_ports(nib, content):
        if nib == 0xE and content:
            return 0xE00 + content[0], content[1:] if len(content) >= 2 else content
        return nib, content


def build_frame(dst, src, dst_port, src_port, payload, sure=False, cd=False, code_by='src'):
    """A frame as a station sends it: the content is coded by the source port's rule (a client
    codes its requests by the destination port's rule: code_by='dst')."""
    content = bytearray()
    dst_nib = dst_port & 0x0F
    src_nib = src_port & 0x0F
    ext = None
    if (dst_port & 0xF00) == 0xE00:
        ext = dst_port & 0xFF
        dst_nib = 0xE
    if (src_port & 0xF00) == 0xE00:
        ext = src_port & 0xFF
        src_nib = 0xE
    if ext is not None:
        content.append(ext)
    content += payload
    content = bytes(content)
    rule_nib = dst_nib if code_by == 'dst' else src_nib
    if not (dst == 255 and src == 255) and needs_coding(content, rule_nib):
        content = encode7(content)
    flags = (0x40 if cd else 0) | (0x20 if sure else 0)
    flags |= len(content) & 0x1F
    head = bytes([START, flags, dst & 0xFF, src & 0xFF, (dst_nib << 4) | src_nib])
    body = head + content
    return body + check_bytes(body)


def hexs(data):
    return data.hex().upper()


# ---------------------------------------------------------------------------
# Links.

class Link:
    def __init__(self, name):
        self.name = name
        self.buffer = bytearray()

    def send(self, data):
        raise NotImplementedError

    def can_send(self):
        return True


class PtyLink(Link):
    def __init__(self, link_path=None):
        super().__init__('pty')
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave, termios.TCSANOW)
        attrs = termios.tcgetattr(self.slave)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(self.slave, termios.TCSANOW, attrs)
        self.path = os.ttyname(self.slave)
        self.link_path = link_path
        if link_path:
            try:
                os.unlink(link_path)
            except FileNotFoundError:
                pass
            os.symlink(self.path, link_path)
        os.set_blocking(self.master, False)

    def send(self, data):
        view = memoryview(data)
        deadline = time.monotonic() + 1.0
        while view and time.monotonic() < deadline:
            try:
                n = os.write(self.master, view)
                view = view[n:]
            except BlockingIOError:
                time.sleep(0.001)

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass
        if self.link_path:
            try:
                os.unlink(self.link_path)
            except OSError:
                pass


class TcpClientLink(Link):
    def __init__(self, sock, peer):
        super().__init__('tcp')
        self.sock = sock
        self.peer = peer
        self.skip_first = True

    def send(self, data):
        try:
            self.sock.setblocking(True)
            self.sock.sendall(data)
            self.sock.setblocking(False)
        except OSError:
            pass


class UdpLink(Link):
    def __init__(self, sock):
        super().__init__('udp')
        self.sock = sock
        self.peer = None

    def can_send(self):
        return self.peer is not None

    def send(self, data):
        if self.peer is None:
            return
        n = len(data) + 1
        dgram = bytes([n & 0xFF, (n >> 8) & 0xFF, 0x33]) + bytes(data)
        try:
            self.sock.sendto(dgram, self.peer)
        except OSError:
            pass


# ---------------------------------------------------------------------------

def _number(value):
    return int(value, 0) if isinstance(value, str) else int(value)


class Station:
    def __init__(self, address, table=None, attached=False, replies=None, discovery=None):
        self.address = address
        self.attached = attached
        # The discovery profile: version answer, extensions, modules (id -> version).
        self.discovery = discovery is not None
        discovery = discovery or {}
        self.version_bytes = bytes.fromhex(discovery['version']) if 'version' in discovery else None
        self.extensions = bool(discovery.get('extensions'))
        self.modules = {_number(k): _number(v) for k, v in discovery.get('modules', {}).items()}
        self.silent_ports = {_number(p) for p in discovery.get('silent_ports', [])}
        # port -> {header bytes: value bytes}
        self.table = {11: {b'\x80': b''}}
        for port, entries in (table or {}).items():
            p = int(port, 0) if isinstance(port, str) else int(port)
            for header, value in entries.items():
                self.table.setdefault(p, {})[bytes.fromhex(header)] = bytes.fromhex(value)
        # port -> {request payload: reply payload}
        self.replies = {}
        for port, entries in (replies or {}).items():
            p = int(port, 0) if isinstance(port, str) else int(port)
            for request, reply in entries.items():
                self.replies.setdefault(p, {})[bytes.fromhex(request)] = bytes.fromhex(reply)
        self.misbehave = 'none'
        self.misbehave_left = 0
        self.misbehave_arg = None

    def set_misbehave(self, mode, count=0, arg=None):
        self.misbehave = mode
        self.misbehave_left = count
        self.misbehave_arg = arg

    def take_misbehave(self):
        mode, arg = self.misbehave, self.misbehave_arg
        if mode != 'none' and self.misbehave_left > 0:
            self.misbehave_left -= 1
            if self.misbehave_left == 0:
                self.misbehave = 'none'
        return mode, arg

    # -- discovery answers --------------------------------------------------
    def extensions_answer(self, payload):
        """E0 04: a station with extensions lists them (22 bytes), one without says E0 00."""
        if payload != b'\xE0\x04':
            return None
        return b'\xE0\x04' + bytes(range(1, 21)) if self.extensions else b'\xE0\x00'

    def block_list_answer(self, payload):
        """A7 and (module, register, byte) triples: each triple comes back with the asked half of
        the module's version (byte 1 the high, byte 2 the low half), or as 00 00 00."""
        if payload[:1] != b'\xA7':
            return None
        out = bytearray(b'\xA7')
        for i in range(1, len(payload) - 2, 3):
            module, register, which = payload[i], payload[i + 1], payload[i + 2]
            ident = module * 16 if module >> 4 == 0xE else module
            if ident not in self.modules:
                out += b'\x00\x00\x00'
                continue
            version = self.modules[ident]
            out += bytes([module, register, (version >> 8) & 0xFF if which == 1 else version & 0xFF])
        return bytes(out)

    def module_answer(self, port, payload):
        """The version questions of single modules; None: not a question of this kind, b'': the
        module is absent and stays silent."""
        version = self.modules.get(port)
        if port in (15, 10) and payload == bytes([0x05 if port == 15 else 0xA0]):
            return None if version is None else payload + bytes([version >> 8, version & 0xFF])
        if port == 0xE20 and payload == b'\x01':
            return b'' if version is None else bytes([0x01, version & 0xFF, version >> 8])
        if port in (0xE30, 0xE40, 0xEA0) and payload == b'\x00\xFF':
            return None if version is None else bytes([0x00, 0xFF, version >> 8, version & 0xFF])
        return None

    def discovery_reply(self, port, payload):
        """(handled, reply) for the discovery questions of a profiled station; reply None: no answer."""
        if not self.discovery:
            return False, None
        if port in self.silent_ports:
            return True, None
        if port == 11:
            if payload == b'\x80' and self.version_bytes is not None:
                return True, b'\x80' + self.version_bytes
            for answer in (self.extensions_answer(payload), self.block_list_answer(payload)):
                if answer is not None:
                    return True, answer
            return False, None
        answer = self.module_answer(port, payload)
        if answer is None:
            return False, None
        return True, answer or None

    def reply_payload(self, port, payload, unknown):
        """The answer payload to a request, or None for no answer."""
        scripted = self.replies.get(port, {})
        if payload in scripted:
            return scripted[payload]
        handled, answer = self.discovery_reply(port, payload)
        if handled:
            return answer
        entries = self.table.get(port, {})
        if payload in entries:
            return payload + entries[payload]
        best = None
        for header in entries:
            if payload.startswith(header) and (best is None or len(header) > len(best)):
                best = header
        if best is not None and len(payload) > len(best):
            entries[best] = payload[len(best):]
            return payload
        return payload if unknown == 'echo' else None


class Simulator:
    def __init__(self, args, scenario):
        self.log_file = open(args.log, 'a', buffering=1) if args.log else sys.stderr
        self.t0 = time.monotonic()
        self.selector = selectors.DefaultSelector()
        self.timers = []
        self.timer_seq = 0
        self.links = []
        self.running = True
        self.stations = {}
        self.sure_mode = scenario.get('sure', args.sure)
        self.unknown = scenario.get('unknown', args.unknown)
        self.delay_ms = int(scenario.get('delay_ms', args.delay))
        self.lifetime = float(scenario.get('lifetime', args.lifetime))
        self.last_requester = 0
        self.sure_rx_state = {}   # link -> 'await_frame'
        self.sure_tx = {}         # link -> pending confirmed frame
        self.stats = {}
        self.control_clients = {}
        for st in scenario.get('stations', []):
            s = Station(int(st['address']), st.get('table'), bool(st.get('attached')), st.get('replies'),
                        st.get('discovery'))
            mb = st.get('misbehave')
            if mb:
                s.set_misbehave(mb.get('mode', 'none'), int(mb.get('count', 0)), mb.get('arg'))
            self.stations[s.address] = s
        for a in args.station or []:
            if a not in self.stations:
                self.stations[a] = Station(a)
        if self.stations and not any(s.attached for s in self.stations.values()):
            next(iter(self.stations.values())).attached = True
        self.ready = {}
        if args.pty or args.pty_link:
            link = PtyLink(args.pty_link)
            self.links.append(link)
            self.selector.register(link.master, selectors.EVENT_READ, ('pty', link))
            self.ready['pty'] = link.path
        if args.tcp is not None:
            host, port = self._host_port(args.tcp)
            srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            srv.bind((host, port))
            srv.listen(4)
            srv.setblocking(False)
            self.selector.register(srv, selectors.EVENT_READ, ('tcp-listen', None))
            self.ready['tcp'] = srv.getsockname()[1]
        if args.udp is not None:
            host, port = self._host_port(args.udp)
            sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            sock.bind((host, port))
            sock.setblocking(False)
            link = UdpLink(sock)
            self.links.append(link)
            self.selector.register(sock, selectors.EVENT_READ, ('udp', link))
            self.ready['udp'] = '%s:%d' % sock.getsockname()
        ctl = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        ctl.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        ctl.bind(('127.0.0.1', args.control_port))
        ctl.listen(4)
        ctl.setblocking(False)
        self.selector.register(ctl, selectors.EVENT_READ, ('ctl-listen', None))
        self.ready['control'] = ctl.getsockname()[1]
        if not args.no_stdin:
            os.set_blocking(sys.stdin.fileno(), False)
            self.selector.register(sys.stdin.fileno(), selectors.EVENT_READ, ('stdin', bytearray()))
        self.ready['stations'] = sorted(self.stations)
        for ev in scenario.get('events', []):
            self.after(int(ev.get('at_ms', 0)), lambda c=ev['command']: self.command(c))
        self.after(int(self.lifetime * 1000), self.stop_lifetime)

    @staticmethod
    def _host_port(text):
        if ':' in text:
            host, port = text.rsplit(':', 1)
            return host or '127.0.0.1', int(port)
        return '127.0.0.1', int(text)

    # -- bookkeeping --------------------------------------------------------
    def count(self, key, n=1):
        self.stats[key] = self.stats.get(key, 0) + n

    def log(self, text):
        self.log_file.write('%.6f %s\n' % (time.monotonic() - self.t0, text))

    def after(self, ms, fn):
        self.timer_seq += 1
        heapq.heappush(self.timers, (time.monotonic() + ms / 1000.0, self.timer_seq, fn))

    def stop_lifetime(self):
        self.log('lifetime over, stopping')
        self.running = False

    # -- sending ------------------------------------------------------------
    def send_raw(self, link, data, what):
        if link is None:
            for lk in self.links:
                if lk.can_send():
                    self.send_raw(lk, data, what)
            return
        self.log('%s tx %s %s' % (link.name, hexs(data), what))
        link.send(data)

    def send_frame(self, link, frame, mode='none', arg=None, what=''):
        """Sends one frame, spoilt as the misbehaviour mode says."""
        if mode == 'badcrc':
            frame = frame[:-2] + bytes([frame[-2] ^ 0x55, frame[-1] ^ 0xAA])
        if mode == 'garbage':
            self.send_raw(link, b'\x00\xFF\x13\x77' + frame, what + ' garbage-first')
            return
        if mode == 'split':
            pieces = int(arg or 3)
            step = max(1, (len(frame) + pieces - 1) // pieces)
            parts = [frame[i:i + step] for i in range(0, len(frame), step)]
            for i, part in enumerate(parts):
                self.after(20 * i, lambda p=part, k=i: self.send_raw(link, p, '%s split %d' % (what, k)))
            return
        self.send_raw(link, frame, what)
        if mode == 'twice':
            self.send_raw(link, frame, what + ' again')

    # -- receiving ----------------------------------------------------------
    def feed(self, link, data):
        self.log('%s rx-bytes %s' % (link.name, hexs(data)))
        link.buffer += data
        while True:
            buf = link.buffer
            while buf and buf[0] != START:
                del buf[0]
            if len(buf) < 3:
                return
            head3 = bytes(buf[:3])
            if head3 in SHORT_FRAMES:
                del buf[:3]
                self.on_short(link, head3)
                continue
            size = (buf[1] & 0x1F) + 7
            if len(buf) < size:
                return
            raw = bytes(buf[:size])
            del buf[:size]
            self.on_frame(link, Frame(raw))

    def on_short(self, link, data):
        name = SHORT_FRAMES[data]
        self.log('%s rx %s %s' % (link.name, hexs(data), name))
        self.count('rx_' + name)
        if name == 'C1':
            mode = self.sure_mode
            if mode == 'silent':
                return
            if mode == 'refuse':
                self.send_raw(link, C2, 'C2')
                return
            self.sure_rx_state[link] = mode
            self.send_raw(link, C3, 'C3')
        elif name == 'C3':
            pending = self.sure_tx.pop(link, None)
            if pending is not None:
                self.send_raw(link, pending, 'confirmed frame')
        elif name in ('C4', 'C5'):
            self.log('%s confirmed frame %s' % (link.name, 'accepted' if name == 'C4' else 'rejected'))

    def on_frame(self, link, frame):
        sure_mode = self.sure_rx_state.pop(link, None)
        desc = 'dst=%d src=%d ports=%X/%X sure=%d crc=%s' % (
            frame.dst, frame.src, frame.dst_nib, frame.src_nib, int(frame.sure),
            'ok' if frame.crc_ok else 'BAD')
        self.log('%s rx %s %s' % (link.name, hexs(frame.raw), desc))
        self.count('rx_frames')
        if sure_mode is not None:
            if sure_mode == 'accept':
                self.send_raw(link, C4, 'C4')
            elif sure_mode == 'reject':
                self.send_raw(link, C5, 'C5')
                return
            elif sure_mode == 'noconfirm':
                return
        if not frame.crc_ok:
            self.count('rx_bad_crc')
            return
        content = frame.plain_content()
        dst_port, payload = Frame.split_ports(frame.dst_nib, content)
        src_port, _ = Frame.split_ports(frame.src_nib, content)
        # Address read.
        if frame.dst == 255 and frame.src == 255:
            if dst_port == 15 and payload[:2] == b'\xFF\x01':
                for st in self.stations.values():
                    if st.attached:
                        self.count('rx_%d' % st.address)
                        self.answer(link, st, 255, src_port, 15, b'\xFF\x01' + bytes([st.address]),
                                    'address read', dst_override=255)
            return
        st = self.stations.get(frame.dst)
        if st is None:
            return
        self.last_requester = frame.src
        self.count('rx_%d' % st.address)
        reply = st.reply_payload(dst_port, bytes(payload), self.unknown)
        if reply is None:
            return
        self.answer(link, st, frame.src, src_port, dst_port, reply, 'answer')

    def answer(self, link, st, dst, dst_port, src_port, payload, what, dst_override=None):
        mode, arg = st.take_misbehave()
        if mode == 'silent':
            self.log('%s station %d stays silent' % (link.name, st.address))
            self.count('silenced')
            return
        if mode == 'wrongfirst' and payload:
            payload = bytes([payload[0] ^ 0x01]) + payload[1:]
        src = 255 if dst_override == 255 else st.address
        frame = build_frame(dst, src, dst_port, src_port, payload)
        delay = self.delay_ms
        if mode == 'late':
            delay += int(arg or 3000)
        self.count('answers')
        label = '%s from %d mode=%s' % (what, st.address, mode)
        if delay > 0:
            self.after(delay, lambda: self.send_frame(link, frame, mode, arg, label))
        else:
            self.send_frame(link, frame, mode, arg, label)

    # -- control --------------------------------------------------------------
    def command(self, line):
        parts = line.split()
        if not parts:
            return 'error empty'
        cmd, rest = parts[0].lower(), parts[1:]
        try:
            return self._command(cmd, rest)
        except (ValueError, IndexError, KeyError) as exc:
            return 'error %s' % exc

    def _station(self, text):
        addr = int(text, 0)
        st = self.stations.get(addr)
        if st is None:
            st = Station(addr)
            self.stations[addr] = st
        return st

    def _command(self, cmd, rest):
        self.log('control %s %s' % (cmd, ' '.join(rest)))
        if cmd == 'ping':
            return 'ok pong'
        if cmd == 'quit':
            self.running = False
            return 'ok bye'
        if cmd == 'set':
            st = self._station(rest[0])
            st.table.setdefault(int(rest[1], 0), {})[bytes.fromhex(rest[2])] = \
                bytes.fromhex(rest[3]) if len(rest) > 3 else b''
            return 'ok'
        if cmd == 'reply':
            st = self._station(rest[0])
            entries = st.replies.setdefault(int(rest[1], 0), {})
            if len(rest) > 3:
                entries[bytes.fromhex(rest[2])] = bytes.fromhex(rest[3])
            else:
                entries.pop(bytes.fromhex(rest[2]), None)
            return 'ok'
        if cmd == 'module':
            st = self._station(rest[0])
            st.discovery = True
            if len(rest) > 2:
                st.modules[int(rest[1], 0)] = int(rest[2], 0)
            else:
                st.modules.pop(int(rest[1], 0), None)
            return 'ok'
        if cmd == 'get':
            st = self._station(rest[0])
            return 'ok ' + hexs(st.table[int(rest[1], 0)][bytes.fromhex(rest[2])])
        if cmd in ('trap', 'suresend'):
            addr, port, payload = int(rest[0], 0), int(rest[1], 0), bytes.fromhex(rest[2])
            dst = int(rest[3], 0) if len(rest) > 3 else self.last_requester
            frame = build_frame(dst, addr, 0, port, payload, sure=(cmd == 'suresend'))
            if cmd == 'trap':
                self.send_raw(None, frame, 'unsolicited from %d' % addr)
            else:
                for lk in self.links:
                    if lk.can_send():
                        self.sure_tx[lk] = frame
                self.send_raw(None, C1, 'C1')
            return 'ok ' + hexs(frame)
        if cmd == 'raw':
            self.send_raw(None, bytes.fromhex(''.join(rest)), 'raw')
            return 'ok'
        if cmd == 'sure':
            if rest[0] not in ('accept', 'refuse', 'reject', 'silent', 'noconfirm'):
                raise ValueError('sure mode')
            self.sure_mode = rest[0]
            return 'ok'
        if cmd == 'delay':
            self.delay_ms = int(rest[0])
            return 'ok'
        if cmd == 'unknown':
            if rest[0] not in ('echo', 'silent'):
                raise ValueError('unknown mode')
            self.unknown = rest[0]
            return 'ok'
        if cmd == 'misbehave':
            mode = rest[1]
            if mode not in ('none', 'silent', 'late', 'twice', 'wrongfirst', 'badcrc', 'garbage', 'split'):
                raise ValueError('misbehave mode')
            count = int(rest[2]) if len(rest) > 2 else 0
            arg = int(rest[3]) if len(rest) > 3 else None
            targets = list(self.stations.values()) if rest[0] == '*' else [self._station(rest[0])]
            for st in targets:
                st.set_misbehave(mode, count, arg)
            return 'ok'
        if cmd == 'stats':
            return 'ok ' + json.dumps(self.stats, sort_keys=True)
        if cmd == 'reset':
            self.stats = {}
            return 'ok'
        raise ValueError('unknown command ' + cmd)

    def on_control_bytes(self, buf, data, reply):
        buf += data
        while b'\n' in buf:
            line, _, tail = bytes(buf).partition(b'\n')
            buf[:] = tail
            text = line.decode('utf-8', 'replace').strip()
            if text:
                reply(self.command(text) + '\n')

    # -- loop -------------------------------------------------------------------
    def run(self):
        print('READY ' + json.dumps(self.ready), flush=True)
        self.log('ready ' + json.dumps(self.ready))
        parent = os.getppid()
        while self.running:
            if os.getppid() != parent:
                self.log('parent gone, stopping')
                break
            now = time.monotonic()
            while self.timers and self.timers[0][0] <= now:
                _, _, fn = heapq.heappop(self.timers)
                fn()
                if not self.running:
                    break
            if not self.running:
                break
            timeout = max(0.0, self.timers[0][0] - time.monotonic()) if self.timers else 0.5
            for key, _ in self.selector.select(min(timeout, 0.5)):
                kind, obj = key.data
                self.on_event(kind, obj, key.fileobj)
        self.close()

    def on_event(self, kind, obj, fileobj):
        if kind == 'pty':
            try:
                data = os.read(obj.master, 65536)
            except (BlockingIOError, InterruptedError):
                return
            except OSError:
                # The last user of the slave side went away; the station keeps its own
                # slave descriptor, so this is rare. Wait for the next opener.
                time.sleep(0.005)
                return
            if data:
                self.feed(obj, data)
        elif kind == 'tcp-listen':
            sock, peer = fileobj.accept()
            sock.setblocking(False)
            link = TcpClientLink(sock, peer)
            self.links.append(link)
            self.selector.register(sock, selectors.EVENT_READ, ('tcp', link))
            self.log('tcp client %s:%d connected' % peer)
        elif kind == 'tcp':
            try:
                data = obj.sock.recv(65536)
            except (BlockingIOError, InterruptedError):
                return
            except OSError:
                data = b''
            if not data:
                self.log('tcp client left')
                self.selector.unregister(obj.sock)
                obj.sock.close()
                self.links.remove(obj)
                return
            if obj.skip_first:
                obj.skip_first = False
                if data[:1] == b'\x02':
                    self.log('tcp rx-bytes 02 (connect byte skipped)')
                    data = data[1:]
            if data:
                self.feed(obj, data)
        elif kind == 'udp':
            try:
                dgram, peer = obj.sock.recvfrom(65536)
            except (BlockingIOError, InterruptedError):
                return
            obj.peer = peer
            if len(dgram) < 3 or dgram[2] != 0x33:
                self.log('udp rx-datagram %s refused' % hexs(dgram))
                return
            self.feed(obj, dgram[3:])
        elif kind == 'stdin':
            try:
                data = os.read(fileobj, 4096)
            except (BlockingIOError, InterruptedError):
                return
            if not data:
                self.selector.unregister(fileobj)
                return
            self.on_control_bytes(obj, data, lambda text: (sys.stdout.write(text), sys.stdout.flush()))
        elif kind == 'ctl-listen':
            sock, _ = fileobj.accept()
            sock.setblocking(False)
            self.selector.register(sock, selectors.EVENT_READ, ('ctl', bytearray()))
        elif kind == 'ctl':
            try:
                data = fileobj.recv(4096)
            except (BlockingIOError, InterruptedError):
                return
            except OSError:
                data = b''
            if not data:
                self.selector.unregister(fileobj)
                fileobj.close()
                return

            def reply(text, sock=fileobj):
                try:
                    sock.setblocking(True)
                    sock.sendall(text.encode())
                    sock.setblocking(False)
                except OSError:
                    pass
            self.on_control_bytes(obj, data, reply)

    def close(self):
        self.log('stats ' + json.dumps(self.stats, sort_keys=True))
        for link in self.links:
            if isinstance(link, PtyLink):
                link.close()
        if self.log_file is not sys.stderr:
            self.log_file.close()


def main(argv=None):
    parser = argparse.ArgumentParser(description='Simulated NP station(s).')
    parser.add_argument('--scenario', help='JSON scenario file')
    parser.add_argument('--station', type=lambda s: int(s, 0), action='append',
                        help='host this station address (repeatable)')
    parser.add_argument('--pty', action='store_true', help='listen on a new pseudo-terminal')
    parser.add_argument('--pty-link', help='also make a symbolic link to the pty slave here')
    parser.add_argument('--tcp', help='[HOST:]PORT to listen on as an IP-to-serial converter')
    parser.add_argument('--udp', help='HOST:PORT to bind as a UDP converter')
    parser.add_argument('--control-port', type=int, default=0, help='control TCP port (0: free)')
    parser.add_argument('--no-stdin', action='store_true', help='do not read commands from stdin')
    parser.add_argument('--sure', default='accept',
                        choices=['accept', 'refuse', 'reject', 'silent', 'noconfirm'])
    parser.add_argument('--unknown', default='echo', choices=['echo', 'silent'])
    parser.add_argument('--delay', type=int, default=0, help='answer delay in ms')
    parser.add_argument('--lifetime', type=float, default=120.0, help='stop after this many s')
    parser.add_argument('--log', help='frame log file (default stderr)')
    args = parser.parse_args(argv)
    scenario = {}
    if args.scenario:
        with open(args.scenario) as fh:
            scenario = json.load(fh)
    sim = Simulator(args, scenario)
    try:
        sim.run()
    except KeyboardInterrupt:
        sim.close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
