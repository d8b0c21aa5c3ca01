#!/usr/bin/python3
"""Self-test of the simulated NP station: frame vectors, coding, and a live run over a pty,
TCP and UDP with the control channel."""

import json
import os
import select
import socket
import subprocess
import sys
import tempfile
import termios
import time
import tty
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import np_station as ns  # noqa: E402


def crcmod_pair(data):
    """The check bytes by an independent oracle (Debian's python3-crcmod), if present."""
    try:
        import crcmod
    except ImportError:
        return None
    out = []
    for poly in (0x10E, 0x12A):
        fn = crcmod.mkCrcFun(poly, initCrc=0, rev=False, xorOut=0)
        r = fn(bytes(data[:-1])) ^ data[-1] if data else 0
        out.append(r or 0xFF)
    return bytes(out)


def frame(dst, src, dport, sport, payload, flags=0x40):
    """A request as a client sends it (coded by the destination port's rule)."""
    return ns.build_frame(dst, src, dport, sport, payload, sure=bool(flags & 0x20), cd=bool(flags & 0x40),
                          code_by='dst')


class Vectors(unittest.TestCase):
    def test_check_bytes(self):
        self.assertEqual(ns.check_bytes(bytes.fromhex('3040000000')), bytes.fromhex('BC70'))
        self.assertEqual(ns.check_bytes(bytes.fromhex('3000000000')), bytes.fromhex('C012'))
        self.assertEqual(ns.check_bytes(b'abc'), bytes.fromhex('4D09'))
        self.assertEqual(ns.TABLE_A[:8], [0x00, 0x0E, 0x1C, 0x12, 0x38, 0x36, 0x24, 0x2A])
        self.assertEqual(ns.TABLE_B[:8], [0x00, 0x2A, 0x54, 0x7E, 0xA8, 0x82, 0xFC, 0xD6])

    def test_frames(self):
        self.assertEqual(ns.build_frame(5, 1, 11, 1, b'\x80', cd=True), bytes.fromhex('30410501B180FFAA'))
        self.assertEqual(ns.build_frame(255, 255, 15, 1, b'\xFF\x01', cd=True),
                         bytes.fromhex('3042FFFFF1FF015F39'))

    def test_oracle(self):
        for data in (b'abc', bytes.fromhex('3041050111'), bytes(range(40)), b'\x30\x40\x00\x00\x00'):
            expected = crcmod_pair(data)
            if expected is None:
                self.skipTest('python3-crcmod not installed')
            self.assertEqual(ns.check_bytes(data), expected)

    def test_coding(self):
        self.assertEqual(ns.encode7(bytes.fromhex('A58102')), bytes.fromhex('A5C08182'))
        self.assertEqual(ns.encode7(bytes.fromhex('A00102030405060708')),
                         bytes.fromhex('A080818182828383 84D580'.replace(' ', '')))
        for n in range(0, 34):
            data = bytes((0xA0 + 37 * i) & 0xFF for i in range(n))
            self.assertEqual(ns.decode7(ns.encode7(data)), data, n)

    def test_coding_rule(self):
        self.assertFalse(ns.needs_coding(b'\x20', 3))
        self.assertTrue(ns.needs_coding(b'\xB0\x01', 3))
        self.assertFalse(ns.needs_coding(b'\x02\x20', 0xE))
        self.assertTrue(ns.needs_coding(b'\x02\xB0', 0xE))
        self.assertTrue(ns.needs_coding(b'\x05\x20', 0xE))


class Discovery(unittest.TestCase):
    """The answers of a station with a discovery profile."""

    def setUp(self):
        self.st = ns.Station(5, discovery={'version': '0B02', 'extensions': True,
                                           'modules': {'0x0F': '0x0102', '0xE20': '0x0105', '0xE30': 0x0201,
                                                       '0xE60': '0x0103'}})

    def reply(self, port, hexs):
        return self.st.reply_payload(port, bytes.fromhex(hexs), 'echo')

    def test_version_and_extensions(self):
        self.assertEqual(self.reply(11, '80'), bytes.fromhex('800B02'))
        answer = self.reply(11, 'E004')
        self.assertEqual(answer[:2], bytes.fromhex('E004'))
        self.assertEqual(len(answer), 22)
        self.assertEqual(ns.Station(6, discovery={}).reply_payload(11, bytes.fromhex('E004'), 'echo'),
                         bytes.fromhex('E000'))

    def test_block_lists(self):
        self.assertEqual(self.reply(11, 'A70F05010F05020CA002'), bytes.fromhex('A70F05010F0502000000'))
        self.assertEqual(self.reply(11, 'A7E6A001E6A002E1A002'), bytes.fromhex('A7E6A001E6A003000000'))
        self.assertEqual(self.reply(11, 'A70F0501FF'), bytes.fromhex('A70F0501'))

    def test_modules(self):
        self.assertEqual(self.reply(0xE20, '01'), bytes.fromhex('010501'))
        self.assertEqual(self.reply(0xE30, '00FF'), bytes.fromhex('00FF0201'))
        self.assertEqual(self.reply(15, '05'), bytes.fromhex('050102'))
        # Absent: the multiplexer and the channel echo, the power unit stays silent.
        self.assertEqual(self.reply(0xE40, '00FF'), bytes.fromhex('00FF'))
        self.assertEqual(self.reply(10, 'A0'), bytes.fromhex('A0'))
        del self.st.modules[0xE20]
        self.assertIsNone(self.reply(0xE20, '01'))

    def test_silent_ports_and_plain_stations(self):
        self.st.silent_ports = {0xE30, 11}
        self.assertIsNone(self.reply(0xE30, '00FF'))
        self.assertIsNone(self.reply(11, '80'))
        plain = ns.Station(7)
        self.assertEqual(plain.reply_payload(11, b'\x80', 'echo'), b'\x80')
        self.assertEqual(plain.reply_payload(0xE20, b'\x01', 'echo'), b'\x01')


class Live(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        scen = {
            'stations': [{'address': 5, 'table': {'3': {'10': '0102', '2021': 'AABB'}}},
                         {'address': 7}],
            'lifetime': 30,
        }
        path = os.path.join(self.tmp.name, 'scenario.json')
        with open(path, 'w') as fh:
            json.dump(scen, fh)
        self.log = os.path.join(self.tmp.name, 'station.log')
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(HERE, 'np_station.py'), '--scenario', path, '--pty',
             '--tcp', '0', '--udp', '127.0.0.1:0', '--log', self.log],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        self.assertTrue(line.startswith('READY '), line)
        self.ready = json.loads(line[6:])
        self.fd = os.open(self.ready['pty'], os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd, termios.TCSANOW)

    def tearDown(self):
        os.close(self.fd)
        if self.proc.poll() is None:
            self.ctl('quit')
            self.proc.wait(5)
        self.proc.stdout.close()
        self.proc.stdin.close()
        self.tmp.cleanup()

    def ctl(self, text):
        self.proc.stdin.write(text + '\n')
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def read_pty(self, count, timeout=2.0):
        data = b''
        deadline = time.monotonic() + timeout
        while len(data) < count and time.monotonic() < deadline:
            r, _, _ = select.select([self.fd], [], [], 0.05)
            if r:
                data += os.read(self.fd, 4096)
        return data

    def test_pty_presence_and_read(self):
        os.write(self.fd, frame(5, 1, 11, 1, b'\x80'))
        ans = self.read_pty(8)
        self.assertEqual(ans, ns.build_frame(1, 5, 1, 11, b'\x80'))
        os.write(self.fd, frame(5, 1, 3, 1, b'\x10'))
        self.assertEqual(self.read_pty(10), ns.build_frame(1, 5, 1, 3, b'\x10\x01\x02'))

    def test_write_by_echo_and_control(self):
        os.write(self.fd, frame(5, 1, 3, 1, b'\x10\x09\x08'))
        self.assertEqual(self.read_pty(10), ns.build_frame(1, 5, 1, 3, b'\x10\x09\x08'))
        self.assertEqual(self.ctl('get 5 3 10'), 'ok 0908')
        self.assertEqual(self.ctl('set 5 3 10 77'), 'ok')
        os.write(self.fd, frame(5, 1, 3, 1, b'\x10'))
        self.assertEqual(self.read_pty(9), ns.build_frame(1, 5, 1, 3, b'\x10\x77'))

    def test_module_command(self):
        self.assertEqual(self.ctl('module 7 0xE20 0x0105'), 'ok')
        os.write(self.fd, frame(7, 1, 0xE20, 1, b'\x01'))
        self.assertEqual(self.read_pty(11), ns.build_frame(1, 7, 1, 0xE20, bytes.fromhex('010501')))
        self.assertEqual(self.ctl('module 7 0xE20'), 'ok')
        os.write(self.fd, frame(7, 1, 0xE20, 1, b'\x01'))
        self.assertEqual(self.read_pty(1, timeout=0.5), b'')

    def test_scripted_reply(self):
        self.assertEqual(self.ctl('reply 5 3 2001 2001CAFE'), 'ok')
        os.write(self.fd, frame(5, 1, 3, 1, b'\x20\x01'))
        self.assertEqual(self.read_pty(11), ns.build_frame(1, 5, 1, 3, bytes.fromhex('2001CAFE')))
        self.assertEqual(self.ctl('reply 5 3 2001'), 'ok')
        os.write(self.fd, frame(5, 1, 3, 1, b'\x20\x01'))
        self.assertEqual(self.read_pty(9), ns.build_frame(1, 5, 1, 3, b'\x20\x01'))

    def test_extended_port(self):
        # Destination port 0xE05: the extension byte comes back as the source port's.
        os.write(self.fd, frame(5, 1, 0xE05, 1, b'\x10\x22'))
        ans = self.read_pty(11)
        self.assertEqual(ans, ns.build_frame(1, 5, 1, 0xE05, b'\x10\x22'))
        self.assertEqual(ans[4], 0x1E)

    def test_coded_read(self):
        # A command byte of 0xA0 or above travels coded both ways.
        self.assertEqual(self.ctl('set 7 4 A1 0102030405'), 'ok')
        os.write(self.fd, frame(7, 1, 4, 1, b'\xA1'))
        ans = self.read_pty(14)
        self.assertEqual(ans, ns.build_frame(1, 7, 1, 4, bytes.fromhex('A10102030405')))
        self.assertEqual(ns.decode7(ans[5:-2]), bytes.fromhex('A10102030405'))

    def test_misbehaviour(self):
        self.assertEqual(self.ctl('misbehave 5 twice 1'), 'ok')
        os.write(self.fd, frame(5, 1, 11, 1, b'\x80'))
        good = ns.build_frame(1, 5, 1, 11, b'\x80')
        self.assertEqual(self.read_pty(16), good + good)
        self.assertEqual(self.ctl('misbehave 5 wrongfirst 1'), 'ok')
        os.write(self.fd, frame(5, 1, 11, 1, b'\x80'))
        self.assertEqual(self.read_pty(8), ns.build_frame(1, 5, 1, 11, b'\x81'))
        self.assertEqual(self.ctl('misbehave 5 badcrc 1'), 'ok')
        os.write(self.fd, frame(5, 1, 11, 1, b'\x80'))
        bad = self.read_pty(8)
        self.assertEqual(bad[:6], good[:6])
        self.assertNotEqual(bad, good)
        self.assertEqual(self.ctl('misbehave 5 garbage 1'), 'ok')
        os.write(self.fd, frame(5, 1, 11, 1, b'\x80'))
        self.assertEqual(self.read_pty(12), b'\x00\xFF\x13\x77' + good)
        self.assertEqual(self.ctl('misbehave 5 split 1 3'), 'ok')
        os.write(self.fd, frame(5, 1, 11, 1, b'\x80'))
        self.assertEqual(self.read_pty(8), good)
        self.assertEqual(self.ctl('misbehave 5 silent 1'), 'ok')
        os.write(self.fd, frame(5, 1, 11, 1, b'\x80'))
        self.assertEqual(self.read_pty(8, 0.3), b'')
        self.assertEqual(self.ctl('misbehave 5 late 1 400'), 'ok')
        os.write(self.fd, frame(5, 1, 11, 1, b'\x80'))
        self.assertEqual(self.read_pty(8, 0.2), b'')
        self.assertEqual(self.read_pty(8, 2.0), good)
        stats = json.loads(self.ctl('stats')[3:])
        self.assertEqual(stats['rx_5'], 7)

    def test_sure_exchange(self):
        req = frame(5, 1, 11, 1, b'\x80', flags=0x60)
        os.write(self.fd, ns.C1)
        self.assertEqual(self.read_pty(3), ns.C3)
        os.write(self.fd, req)
        self.assertEqual(self.read_pty(11), ns.C4 + ns.build_frame(1, 5, 1, 11, b'\x80'))
        self.assertEqual(self.ctl('sure refuse'), 'ok')
        os.write(self.fd, ns.C1)
        self.assertEqual(self.read_pty(3), ns.C2)
        self.assertEqual(self.ctl('sure reject'), 'ok')
        os.write(self.fd, ns.C1)
        self.assertEqual(self.read_pty(3), ns.C3)
        os.write(self.fd, req)
        self.assertEqual(self.read_pty(3), ns.C5)
        # The station announcing a confirmed frame of its own.
        reply = self.ctl('suresend 5 3 4455 9')
        self.assertTrue(reply.startswith('ok '), reply)
        self.assertEqual(self.read_pty(3), ns.C1)
        os.write(self.fd, ns.C3)
        sent = bytes.fromhex(reply[3:])
        self.assertEqual(self.read_pty(len(sent)), sent)
        self.assertTrue(sent[1] & 0x20)

    def test_trap_and_garbage_input(self):
        reply = self.ctl('trap 7 5 4142 3')
        self.assertEqual(self.read_pty(9), ns.build_frame(3, 7, 0, 5, b'\x41\x42'))
        self.assertTrue(reply.startswith('ok '))
        # Garbage, a split request and two requests in one write are all understood.
        req = frame(5, 1, 11, 1, b'\x80')
        os.write(self.fd, b'\x01\x02' + req[:4])
        time.sleep(0.05)
        os.write(self.fd, req[4:] + req)
        good = ns.build_frame(1, 5, 1, 11, b'\x80')
        self.assertEqual(self.read_pty(16), good + good)

    def test_tcp_address_read(self):
        sock = socket.create_connection(('127.0.0.1', self.ready['tcp']), 2)
        sock.sendall(b'\x02' + frame(255, 255, 15, 1, b'\xFF\x01'))
        sock.settimeout(2)
        data = b''
        while len(data) < 10:
            data += sock.recv(100)
        sock.close()
        self.assertEqual(data, ns.build_frame(255, 255, 1, 15, b'\xFF\x01\x05'))

    def test_udp_datagram(self):
        host, port = self.ready['udp'].split(':')
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.settimeout(2)
        req = frame(5, 1, 3, 3, b'\x20\x21')
        sock.sendto(bytes([len(req) + 1, 0, 0x33]) + req, (host, int(port)))
        dgram, _ = sock.recvfrom(100)
        sock.close()
        ans = ns.build_frame(1, 5, 3, 3, b'\x20\x21\xAA\xBB')
        self.assertEqual(dgram, bytes([len(ans) + 1, 0, 0x33]) + ans)

    def test_control_socket(self):
        sock = socket.create_connection(('127.0.0.1', self.ready['control']), 2)
        sock.sendall(b'ping\nbogus\n')
        sock.settimeout(2)
        data = b''
        while data.count(b'\n') < 2:
            data += sock.recv(100)
        sock.close()
        lines = data.decode().splitlines()
        self.assertEqual(lines[0], 'ok pong')
        self.assertTrue(lines[1].startswith('error'))


class Lifetime(unittest.TestCase):
    def test_stops_by_itself(self):
        start = time.monotonic()
        proc = subprocess.run([sys.executable, os.path.join(HERE, 'np_station.py'), '--station', '3',
                               '--pty', '--lifetime', '0.5', '--no-stdin'],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10)
        self.assertEqual(proc.returncode, 0)
        self.assertLess(time.monotonic() - start, 5)
        self.assertIn(b'lifetime over', proc.stderr)


if __name__ == '__main__':
    unittest.main()
