#!/usr/bin/python3
"""GET throughput of the real kavrixagent on a simulated network beside Debian's snmpd, and the agent's
resident memory across a run of dynamic GETs and parameter traps. Prints its figures; not run by CI.

The agent serves one attached station (main unit and its ТУТС, as in the end-to-end tests); the same
raw-UDP client (snmpgetload) asks, interleaved per round, for the station's temperature (a dynamic
parameter object), for a static leaf of the agent (the parameter trap's field list) and for snmpd's
sysDescr.0, with 1 and 16 requests in flight, and prints the medians of the rounds and the ratios to
snmpd. Before that it reads the agent's resident memory, sends the dynamic GETs and makes the station
report its temperature out of its range and back, one parameter trap per frame, and reads the memory
again once the traps have arrived; --passes repeats that, each figure against the first reading.

Usage: build-rel/bench/agent/bench_agentget [--rounds N] [--requests N] [--gets N] [--traps N]
[--passes N] [--perf FILE] (the wrapper the build writes passes the paths). --perf records the agent's call graphs
with perf during the dynamic GETs at 16 in flight of the last round."""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'e2e'))
import agent_e2e  # noqa: E402
from agent_e2e import (FIELDS, PARAMETER_TRAP, SCENARIO, STATION_5_CONFIGURATION, STATION_5_TEMPERATURE,  # noqa: E402
                       TEMPERATURE_OUT_OF_RANGE, Board, free_udp_port, wait_for)

SYS_DESCR = '1.3.6.1.2.1.1.1.0'
TEMPERATURE_IN_RANGE = '54'


def rss_kib(pid):
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            if line.startswith('VmRSS:'):
                return int(line.split()[1])
    return 0


class Snmpd:
    """Debian's snmpd on a free loopback port with its own configuration and state folder."""

    def __init__(self, folder):
        self.address = '127.0.0.1'
        self.port = free_udp_port(self.address)
        conf = os.path.join(folder, 'snmpd.conf')
        with open(conf, 'w') as f:
            f.write('rocommunity public 127.0.0.1\nsysDescr KAVRIX+ 2.2.0\nsysContact np\n')
        env = dict(os.environ, SNMP_PERSISTENT_DIR=folder, SNMPCONFPATH=folder, MIBDIRS=folder, MIBS='')
        self.process = subprocess.Popen(
            ['/usr/sbin/snmpd', '-f', '-Lf', os.path.join(folder, 'snmpd.log'), '-C', '-c', conf,
             '-p', os.path.join(folder, 'snmpd.pid'), 'udp:%s:%d' % (self.address, self.port)],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=agent_e2e.end_with_parent)
        up = wait_for(lambda: 'STRING' in subprocess.run(
            ['snmpget', '-v2c', '-c', 'public', '-t', '1', '-r', '0', '%s:%d' % (self.address, self.port), SYS_DESCR],
            env=env, capture_output=True, text=True).stdout, 20)
        assert up, 'snmpd did not answer'

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)


def rate(load, address, port, oid, total, inflight):
    """Answered GETs per second; the client reports lost and failed requests beside the rate."""
    out = subprocess.run([load, address, str(port), 'public', oid, str(total), str(inflight)],
                         capture_output=True, text=True, check=True).stdout
    fields = dict(item.split('=', 1) for item in out.split() if '=' in item)
    if fields.get('bad', '0') != '0' or fields.get('lost', '0') != '0':
        print('  (%s:%d %s: %s)' % (address, port, oid, out.strip()))
    return int(float(fields['rate']))


def trap_count(board):
    # Every trap carries the agent's up time first.
    return board.traps().count('.1.3.6.1.2.1.1.3.0 = Timeticks')


def trap_burst(board, count):
    """The station reports its temperature unasked, alternately out of its range and back, and holds
    what it reported, so the agent's own reading after a report finds the same value. Returns the traps
    that arrived: all of them, or as many as came before 3 s without one."""
    before = trap_count(board)
    for i in range(count):
        value = TEMPERATURE_OUT_OF_RANGE if i % 2 == 0 else TEMPERATURE_IN_RANGE
        board.station_command('set 5 11 21 ' + value)
        board.station_command('trap 5 11 21' + value)
    last, quiet = trap_count(board), 0
    while last - before < count and quiet < 6:
        time.sleep(0.5)
        now = trap_count(board)
        quiet = quiet + 1 if now == last else 0
        last = now
    return last - before


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--agent', required=True)
    parser.add_argument('--np-dat', required=True)
    parser.add_argument('--configs-dat', required=True)
    parser.add_argument('--tools', required=True)
    parser.add_argument('--load', required=True, help='the snmpgetload client')
    parser.add_argument('--rounds', type=int, default=3, help='0: the memory figures alone')
    parser.add_argument('--requests', type=int, default=20000, help='GETs per measured run')
    parser.add_argument('--gets', type=int, default=10000, help='dynamic GETs of the memory run')
    parser.add_argument('--traps', type=int, default=10000, help='parameter traps of the memory run')
    parser.add_argument('--passes', type=int, default=1, help='memory runs one after the other')
    parser.add_argument('--perf', help='perf data file for the dynamic GETs at 16 in flight of the last round')
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    agent_e2e.ARGS = argparse.Namespace(agent=args.agent, np_dat=args.np_dat, configs_dat=args.configs_dat,
                                        tools=args.tools)
    snmpd_dir = tempfile.mkdtemp(prefix='kavrix-snmpd-')
    board = Board(SCENARIO)
    snmpd = None
    try:
        board.write_settings({
            'configuration/device-configuration/port': board.port,
            'configuration/device-configuration/np-type': 'IP2COM\\127.0.0.1:%d' % board.station_port,
            'configuration/network-configuration/network-segment': '5',
            'configuration/control-management/trap-address-1': board.trap_address,
            'configuration/control-management/parameters-updating-period': '5',
        })
        board.start()
        assert wait_for(lambda: '0xb/0x2/online' in board.get(STATION_5_CONFIGURATION), 120, 1), 'station 5 not found'
        assert wait_for(lambda: 'INTEGER: 84' in board.get(STATION_5_TEMPERATURE), 60, 1), 'no temperature'
        assert FIELDS in board.get(PARAMETER_TRAP)
        snmpd = Snmpd(snmpd_dir)
        pid = board.agent.pid
        targets = [('agent dynamic (station 5 temperature)', board.address, board.port, STATION_5_TEMPERATURE),
                   ('agent static leaf (trap field list)', board.address, board.port, PARAMETER_TRAP),
                   ('snmpd sysDescr.0', snmpd.address, snmpd.port, SYS_DESCR)]
        for _, address, port, oid in targets:
            rate(args.load, address, port, oid, 2000, 4)

        # Memory: the warm-up above has run the GET path once; then the dynamic GETs and the traps, again
        # for each further pass (a figure that keeps growing from pass to pass is a leak, not a warm-up).
        time.sleep(1)
        before = rss_kib(pid)
        for pass_ in range(1, args.passes + 1):
            started = time.monotonic()
            rate(args.load, board.address, board.port, STATION_5_TEMPERATURE, args.gets, 16)
            after_gets = rss_kib(pid)
            received = trap_burst(board, args.traps)
            time.sleep(2)
            after = rss_kib(pid)
            print('resident memory (pass %d): %d KiB before, %d KiB after %d dynamic GETs, %d KiB after %d frames '
                  '(%d traps received, %.1f s in all): growth %+.1f %%'
                  % (pass_, before, after_gets, args.gets, after, args.traps, received, time.monotonic() - started,
                     (after - before) * 100.0 / before))

        if args.rounds == 0:  # the memory figures alone
            return
        print('GETs per run: %d, rounds: %d (medians; the three targets interleaved per round)'
              % (args.requests, args.rounds))
        for inflight in (1, 16):
            figures = {name: [] for name, *_ in targets}
            for round_ in range(args.rounds):
                for name, address, port, oid in targets:
                    recorder = None
                    if args.perf and inflight == 16 and round_ == args.rounds - 1 and oid == STATION_5_TEMPERATURE:
                        recorder = subprocess.Popen(['perf', 'record', '-g', '-q', '-o', args.perf, '-p', str(pid)],
                                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                        time.sleep(0.5)
                    figures[name].append(rate(args.load, address, port, oid, args.requests, inflight))
                    if recorder:
                        recorder.send_signal(signal.SIGINT)
                        recorder.wait(60)
            theirs = statistics.median(figures[targets[2][0]])
            for name, *_ in targets:
                ours = statistics.median(figures[name])
                print('in flight %2d: %-40s %7d GET/s %s, %.2fx snmpd'
                      % (inflight, name, ours, figures[name], ours / theirs))
    finally:
        if snmpd:
            snmpd.close()
        board.close()
        subprocess.run(['rm', '-rf', snmpd_dir])


if __name__ == '__main__':
    main()
