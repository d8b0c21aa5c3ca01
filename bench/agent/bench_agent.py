#!/usr/bin/python3
"""The real kavrixagent on a stored map of 254 stations x 8 modules: time from exec to the first SNMP
answer and to the cold-start trap, resident memory after start and after a burst of unsolicited station
frames meant as parameter traps, and the latency of a GET of a static leaf (snmpget, one process per
request, so the figures include its start) idle, during the burst and while command 20 is set again and
again. Prints its figures; not run by CI.

Usage: build-rel/bench/agent/bench_agent [--stations N] [--start-only] [--traps N] [--gets N] [--wrap CMD] (the
wrapper the build writes passes the paths). --start-only stops after the start-up figures (time and resident
memory), for comparing maps of different sizes; --wrap runs the program under a profiler, e.g.
--wrap "perf record -g -o /tmp/start.data --"."""

import argparse
import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'e2e'))
import agent_e2e  # noqa: E402
from agent_e2e import BASE, COLD_START, FIELDS, PARAMETER_TRAP, Board, wait_for  # noqa: E402

STATIONS = 254
# Eight modules of distinct ids made from the fixture's descriptions, as the map benchmark does.
MODULES = [(0x0B, 2, 'buks_v2.xml', 'buks_v2.xml', False), (15, 0x0102, 'tuts_v0102.xml', 'tuts_v0102.xml', False),
           (0x10, 2, 'copy_10.xml', 'buks_v2.xml', False), (0x11, 2, 'copy_11.xml', 'buks_v2.xml', False),
           (0x12, 0x0B02, 'copy_12.xml', 'buks_v0b02.xml', False), (0xE20, 1, 'ibep_e20.xml', 'ibep_e20.xml', True),
           (0xE30, 0x0201, 'mux_e30.xml', 'mux_e30.xml', True), (0xE60, 0x0103, 'block_e60.xml', 'block_e60.xml', True)]
MIB_COMMAND = BASE + '.1.4.1.0'
# Command 34 of station 1: its blocks with their state.
STATION_1_CONFIGURATION = BASE + '.3.2.1.1.0'


def np_dat_password(source_root):
    with open(os.path.join(source_root, 'discovery', 'npconfigholder.h')) as f:
        return re.search(r'BUILT_IN_NP_DAT_PASSWORD\[\] = "([^"]*)"', f.read()).group(1)


def make_archive(folder, sources, password):
    plain, extended, members = '', '', ['list.xml']
    for module_id, version, name, source, ext in MODULES:
        with open(os.path.join(sources, source), 'rb') as f, open(os.path.join(folder, name), 'wb') as t:
            t.write(f.read())
        members.append(name)
        entry = '<module name="m%d" file="%s" id="%d" version="%d"/>\n' % (module_id, name, module_id, version)
        if ext:
            extended += entry
        else:
            plain += entry
    with open(os.path.join(folder, 'list.xml'), 'w') as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<modules>\n%s<extended>\n%s</extended>\n</modules>\n'
                % (plain, extended))
    subprocess.run(['zip', '-q', '-X', '-D', '-P', password, 'np.dat'] + members, cwd=folder, check=True)
    return os.path.join(folder, 'np.dat')


def bare_map(interface, stations):
    xml = ['<map saver="1.2"><network id="1" name="NpNetwork" type="NP" network_segment="%s">'
           '<manager update="30" reconfigure="60" interface="%s">'
           '<settings timeout="4" address="0"/><connections>'
           '<item object_id="1" side="np_manager" foreign_side="np_device"/></connections></manager>'
           % ('1' * stations, interface)]
    for s in range(1, stations + 1):
        xml.append('<device name="s%d" id="%d"><settings timeout="4" address="%d"/>' % (s, s, s))
        xml += ['<module id="%d" version="%d"><parameters/></module>' % (m[0], m[1]) for m in MODULES]
        xml.append('<connections>')
        if s == 1:
            xml.append('<item object_id="-1" side="np_device" foreign_side="np_manager"/>')
        if s > 1:
            xml.append('<item object_id="%d" side="np_a" foreign_side="np_b"/>' % (s - 1))
        if s < stations:
            xml.append('<item object_id="%d" side="np_b" foreign_side="np_a"/>' % (s + 1))
        xml.append('</connections></device>')
    xml.append('</network></map>')
    return ''.join(xml)


def ber(tag, body):
    size = len(body)
    if size < 0x80:
        return bytes([tag, size]) + body
    octets = size.to_bytes((size.bit_length() + 7) // 8, 'big')
    return bytes([tag, 0x80 | len(octets)]) + octets + body


def get_request(oid, community):
    """An SNMPv2c GET of one OID."""
    arcs = [int(a) for a in oid.strip('.').split('.')]
    encoded = bytes([40 * arcs[0] + arcs[1]])
    for arc in arcs[2:]:
        chunk = [arc & 0x7F]
        arc >>= 7
        while arc:
            chunk.insert(0, 0x80 | (arc & 0x7F))
            arc >>= 7
        encoded += bytes(chunk)
    varbind = ber(0x30, ber(0x06, encoded) + b'\x05\x00')
    pdu = ber(0xA0, ber(0x02, b'\x01') + ber(0x02, b'\x00') + ber(0x02, b'\x00') + ber(0x30, varbind))
    return ber(0x30, ber(0x02, b'\x01') + ber(0x04, community.encode()) + pdu)


def wait_first_answer(address, port, oid, timeout):
    """Sends the GET every 10 ms until a datagram comes back: the time of the first answer within about
    10 ms (an snmpget process a poll would add its own start and wait)."""
    request = get_request(oid, 'public')
    deadline = time.monotonic() + timeout
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.connect((address, port))
        s.settimeout(0.01)
        while time.monotonic() < deadline:
            try:
                s.send(request)
                s.recv(65536)
                return True
            except socket.timeout:
                pass
            except ConnectionRefusedError:
                # Nothing listens yet.
                time.sleep(0.01)
    return False


def rss_kib(pid):
    with open('/proc/%d/status' % pid) as f:
        return int(re.search(r'VmRSS:\s+(\d+)', f.read()).group(1))


def cpu_seconds(pid):
    # User and system time of the process; on a shared machine it tells more than the wall clock.
    with open('/proc/%d/stat' % pid) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


def get_latencies(board, count=None, until=None):
    samples = []
    while (count is not None and len(samples) < count) or (until is not None and not until()):
        started = time.monotonic()
        out = board.get(PARAMETER_TRAP)
        if FIELDS in out:
            samples.append((time.monotonic() - started) * 1000)
    samples.sort()
    if not samples:
        return 'no answers'
    return 'median %.1f ms, p99 %.1f ms (%d answers)' % (
        statistics.median(samples), samples[min(len(samples) - 1, int(len(samples) * 0.99))], len(samples))


def trap_count(board):
    # Every trap carries the agent's up time first.
    return board.traps().count('.1.3.6.1.2.1.1.3.0 = Timeticks')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--agent', required=True)
    parser.add_argument('--np-dat-sources', required=True)
    parser.add_argument('--configs-dat', required=True)
    parser.add_argument('--tools', required=True)
    parser.add_argument('--source-root', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
    parser.add_argument('--gets', type=int, default=200)
    parser.add_argument('--traps', type=int, default=10000)
    parser.add_argument('--stations', type=int, default=STATIONS)
    parser.add_argument('--start-only', action='store_true')
    parser.add_argument('--wrap', default='',
                        help='a command line put before the agent, e.g. "perf record -g -o /tmp/start.data --" '
                             '(the CPU figure is then the wrapper\'s)')
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    archive_dir = tempfile.mkdtemp(prefix='kavrix-bench-')
    np_dat = make_archive(archive_dir, args.np_dat_sources, np_dat_password(args.source_root))
    agent_e2e.ARGS = argparse.Namespace(agent=args.agent, np_dat=np_dat, configs_dat=args.configs_dat,
                                        tools=args.tools)
    # Station 1 answers as the attached main unit (module 0x0B on its port 11, temperature header 0x21,
    # raw 0x54: 37 degrees); the other 253 of the map stay silent.
    board = Board({'stations': [{'address': 1, 'attached': True, 'table': {'11': {'21': '54'}}}]})
    try:
        interface = 'IP2COM\\127.0.0.1:%d' % board.station_port
        board.write_settings({'configuration/device-configuration/port': board.port,
                              'configuration/device-configuration/np-type': interface,
                              'configuration/control-management/trap-address-1': board.trap_address})
        with open(os.path.join(board.flash, 'map.map'), 'w') as f:
            f.write(bare_map(interface, args.stations))
        if args.wrap:
            # The program stays in its folder, which it reads beside itself.
            os.rename(board.program, board.program + '.bin')
            with open(board.program, 'w') as f:
                f.write('#!/bin/sh\nexec %s "$0.bin"\n' % args.wrap)
            os.chmod(board.program, 0o755)
        started = time.monotonic()
        board.start(wait_answer=False)
        answered = wait_first_answer(board.address, board.port, PARAMETER_TRAP, 600)
        first_answer = time.monotonic() - started
        first_answer_cpu = cpu_seconds(board.agent.pid)
        # The answer is the one of the static leaf.
        answered = answered and FIELDS in board.get(PARAMETER_TRAP)
        wait_for(lambda: COLD_START in board.traps(), 600, 0.02)
        cold_start = time.monotonic() - started
        print('start-up with a stored map of %d stations x %d modules: first SNMP answer %.2f s%s (%.2f s of CPU), '
              'cold-start trap %.2f s' % (args.stations, len(MODULES), first_answer, '' if answered else ' (none)',
                                          first_answer_cpu, cold_start))
        time.sleep(5)
        print('resident memory after start: %d KiB' % rss_kib(board.agent.pid))
        if args.start_only:
            return
        print('GET latency of a static leaf, idle: ' + get_latencies(board, count=args.gets))

        # Station 1 reports its temperature unasked from the main unit's port, alternately out of its range
        # (raw 0xA0, a signed byte: -53 degrees, below -10) and back, and holds what it reported, so the
        # agent's own reading of the parameter after a report finds the same value: one parameter trap per
        # frame. The figure says how many traps arrived.
        # A station reports to the address that polls it: wait until the agent has reached station 1.
        online = wait_for(lambda: '0xb/0x2/online' in board.get(STATION_1_CONFIGURATION), 300, 1)
        print('station 1 online: %s' % ('yes' if online else 'no (its frames go to address 0)'))
        before = trap_count(board)
        done = threading.Event()

        sent = []

        def burst():
            for i in range(args.traps):
                value = 'A0' if i % 2 == 0 else '54'
                board.station_command('set 1 11 21 ' + value)
                board.station_command('trap 1 11 21' + value)
            sent.append(time.monotonic())
            # The burst ends with the last trap: all of them arrived, or none for 3 s.
            last, quiet = trap_count(board), 0
            while last - before < args.traps and quiet < 6:
                time.sleep(0.5)
                count = trap_count(board)
                quiet = quiet + 1 if count == last else 0
                last = count
            done.set()
        sender = threading.Thread(target=burst)
        burst_started = time.monotonic()
        sender.start()
        during = get_latencies(board, until=done.is_set)
        sender.join()
        received = trap_count(board) - before
        print('%d frames sent in %.1f s; %d traps received in %.1f s (the last 3 s without a trap included '
              'when fewer arrived)' % (args.traps, sent[0] - burst_started, received,
                                       time.monotonic() - burst_started))
        print('GET latency of a static leaf during the trap burst: ' + during)
        time.sleep(2)
        print('resident memory after the burst: %d KiB' % rss_kib(board.agent.pid))

        # Command 20 writes the MIB modules of the stations' module types; it is set again and again while
        # the GETs are measured.
        measuring = threading.Event()
        runs = []

        def generate():
            while not measuring.is_set():
                started = time.monotonic()
                if 'INTEGER: 1' in board.set(MIB_COMMAND, 'i', 1, timeout=60):
                    runs.append(time.monotonic() - started)
        mib = threading.Thread(target=generate)
        mib.start()
        during = get_latencies(board, count=args.gets)
        measuring.set()
        mib.join()
        print('command 20 ran %d times (median %.2f s per set); GET latency of a static leaf meanwhile: %s'
              % (len(runs), statistics.median(runs) if runs else 0, during))
    finally:
        board.close()
        subprocess.run(['rm', '-rf', archive_dir])


if __name__ == '__main__':
    main()
