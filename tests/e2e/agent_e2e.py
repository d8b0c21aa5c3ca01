#!/usr/bin/python3
"""The real kavrixagent end to end: a copy of the built program in a board tree of its own
(KAVRIX_BOARD_ROOT), the fixture np.dat beside it, a simulated NP station network behind an
IP2COM converter, snmptrapd on a second loopback address, and net-snmp's command line tools.

Usage: agent_e2e.py --agent PATH --np-dat PATH --configs-dat PATH --tools DIR [--large-np-dat PATH]
       [unittest args]
Every process a test starts ends with it; everything lives in one temporary folder."""

import argparse
import ctypes
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
BASE = '1.3.6.1.4.1.52814.8'
FIELDS = 'time|sid|pid|type|pname|cvalue|minvalue|maxvalue|normvalue|syntax'
STATION_TRAP = BASE + '.1.3.1.2.2.0'
PARAMETER_TRAP = BASE + '.1.3.1.2.1.0'
COLD_START = '1.3.6.1.6.3.1.1.5.1'
STATION_5_CONFIGURATION = BASE + '.3.2.1.5.0'
# Main unit 0x0B version 2, parameter 1 (the temperature), current value, station 5.
STATION_5_TEMPERATURE = BASE + '.4.1.11.2.2.1.2.5.0'


def loopback_pair():
    """Two loopback addresses no other run is likely to use at the same time."""
    base = random.randint(1, 250)
    third = random.randint(0, 255)
    return '127.%d.%d.%d' % (random.randint(10, 250), third, base), \
           '127.%d.%d.%d' % (random.randint(10, 250), third, base + 1)


def free_udp_port(address):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind((address, 0))
        return s.getsockname()[1]


def end_with_parent():
    """Runs in a started peer: the kernel ends it when the test process goes, also when that is killed."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def read_text(path):
    if not os.path.exists(path):
        return ''
    with open(path, errors='replace') as f:
        return f.read()


def wait_for(predicate, timeout=30.0, step=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


class Board:
    """A board tree with the agent, a station network and a trap receiver."""

    def __init__(self, stations_scenario, np_dat=None):
        self.dir = tempfile.mkdtemp(prefix='kavrix-e2e-')
        self.root = os.path.join(self.dir, 'board')
        self.flash = os.path.join(self.root, 'flash')
        self.memory = os.path.join(self.root, 'kavrixagent')
        self.output = os.path.join(self.root, 'ftp')
        for folder in (self.flash, 'snmp-conf', 'snmp-state', 'tmp'):
            os.makedirs(os.path.join(self.dir, folder) if not os.path.isabs(folder) else folder, exist_ok=True)
        self.program = os.path.join(self.flash, 'kavrixagent')
        shutil.copy2(ARGS.agent, self.program)
        shutil.copy2(np_dat or ARGS.np_dat, os.path.join(self.flash, 'np.dat'))
        shutil.copy2(ARGS.configs_dat, os.path.join(self.flash, 'configs.dat'))
        self.address, self.trap_address = loopback_pair()
        self.port = free_udp_port(self.address)
        # The board's network files, which the program's scripts keep beside the program folder.
        for name, value in (('ip', self.address), ('netmask', '255.0.0.0')):
            with open(os.path.join(self.root, name), 'w') as f:
                f.write(value)
        self.env = dict(os.environ)
        self.env.update({
            'KAVRIX_BOARD_ROOT': self.root, 'LANG': 'C.UTF-8', 'LC_ALL': 'C.UTF-8',
            'SNMPCONFPATH': os.path.join(self.dir, 'snmp-conf'),
            'SNMP_PERSISTENT_DIR': os.path.join(self.dir, 'snmp-state'),
            'TMPDIR': os.path.join(self.dir, 'tmp'), 'MIBS': '', 'MIBDIRS': os.path.join(self.dir, 'snmp-conf'),
        })
        self.agent = None
        self.stderr_path = None
        self.runs = 0
        self.station = None
        self.trapd = None
        self.trap_log = os.path.join(self.dir, 'traps.log')
        self.start_station(stations_scenario)
        self.start_trapd()

    # Peers

    def start_station(self, scenario):
        path = os.path.join(self.dir, 'scenario.json')
        with open(path, 'w') as f:
            json.dump(scenario, f)
        self.station = subprocess.Popen(
            [sys.executable, os.path.join(ARGS.tools, 'np_station.py'), '--tcp', '127.0.0.1:0',
             '--scenario', path, '--lifetime', '600', '--log', os.path.join(self.dir, 'station.log')],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ready = self.station.stdout.readline()
        assert ready.startswith('READY '), ready
        self.station_port = json.loads(ready[6:])['tcp']

    def station_command(self, line):
        self.station.stdin.write(line + '\n')
        self.station.stdin.flush()
        return self.station.stdout.readline().strip()

    def start_trapd(self):
        conf = os.path.join(self.dir, 'snmptrapd.conf')
        with open(conf, 'w') as f:
            f.write('disableAuthorization yes\n')
        self.trapd = subprocess.Popen(
            ['snmptrapd', '-f', '-n', '-On', '-Oa', '-C', '-c', conf, '-Lf', self.trap_log,
             'udp:%s:162' % self.trap_address],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=end_with_parent)
        assert wait_for(lambda: os.path.exists(self.trap_log), 10), 'snmptrapd did not start'

    def traps(self, mark=0):
        """What snmptrapd has written, from the mark on."""
        return read_text(self.trap_log)[mark:]

    def trap_mark(self):
        return len(self.traps())

    # Settings before a start

    def write_settings(self, values):
        """Writes the stored settings file in the program folder; the agent fills what is missing."""
        parts = {}
        for path, value in values.items():
            node = parts
            segments = path.split('/')
            for segment in segments[:-1]:
                node = node.setdefault(segment, {})
            node[segments[-1]] = value

        def xml(node):
            return ''.join('<%s>%s</%s>' % (k, xml(v) if isinstance(v, dict) else v, k) for k, v in node.items())
        with open(os.path.join(self.flash, 'settings.xml'), 'w') as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<root>%s</root>\n' % xml(parts))

    def settings_text(self):
        with open(os.path.join(self.memory, 'settings.xml'), encoding='utf-8') as f:
            return f.read()

    # The agent

    def start(self, wait_answer=True, answer_timeout=60):
        # Another agent would hold the SNMP port and answer in place of this one.
        assert self.agent is None or self.agent.poll() is not None, 'the agent of the last start still runs'
        self.runs += 1
        self.stderr_path = os.path.join(self.dir, 'agent-%d.err' % self.runs)
        with open(self.stderr_path, 'w') as err:
            self.agent = subprocess.Popen([self.program], cwd=self.dir, env=self.env, stdout=subprocess.DEVNULL,
                                          stderr=err, preexec_fn=end_with_parent)
        if wait_answer:
            assert wait_for(lambda: FIELDS in self.get(PARAMETER_TRAP) or self.agent.poll() is not None,
                            answer_timeout), \
                self.stderr()
            assert self.agent.poll() is None, self.stderr()

    def log(self):
        """The program's own log files, one per day."""
        names = sorted(os.listdir(self.output)) if os.path.isdir(self.output) else []
        return ''.join(read_text(os.path.join(self.output, name)) for name in names)

    def day_log(self):
        """The log file the program wrote last."""
        names = [os.path.join(self.output, n) for n in os.listdir(self.output) if n.endswith('.log')]
        return read_text(max(names, key=os.path.getmtime)) if names else ''

    def stderr(self):
        return read_text(self.stderr_path)

    def wait_exit(self, timeout=30):
        try:
            return self.agent.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def snmp(self, tool, *args, community='public', timeout=3):
        command = [tool, '-v2c', '-c', community, '-On', '-Oa', '-r', '0', '-t', str(timeout),
                   '%s:%d' % (self.address, self.port)] + list(args)
        done = subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=120)
        return done.stdout + done.stderr

    def get(self, oid, community='public'):
        return self.snmp('snmpget', oid, community=community)

    def set(self, oid, kind, value, community='private', timeout=10):
        return self.snmp('snmpset', oid, kind, str(value), community=community, timeout=timeout)

    def close(self):
        for process in (self.agent, self.station, self.trapd):
            if process and process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        for stream in (self.station.stdin, self.station.stdout) if self.station else ():
            stream.close()
        shutil.rmtree(self.dir, ignore_errors=True)


# Station 5 is the attached main unit (module 0x0B version 2 of the fixture with ТУТС beside it); its
# temperature (header 0x21 on port 11, a signed byte, (raw - 10) x 0.5 degrees) reads 37 degrees.
SCENARIO = {'stations': [{'address': 5, 'attached': True, 'table': {'11': {'21': '54'}},
                          'discovery': {'version': '0302', 'modules': {'0x0F': '0x0102'}}}]}
TEMPERATURE_OUT_OF_RANGE = 'A0'  # raw -96: -53 degrees, below the lower limit of -10


class AgentEndToEnd(unittest.TestCase):

    def setUp(self):
        self.board = Board(SCENARIO)
        self.addCleanup(self.board.close)
        self.board.write_settings({
            'configuration/device-configuration/port': self.board.port,
            'configuration/device-configuration/np-type': 'IP2COM\\127.0.0.1:%d' % self.board.station_port,
            'configuration/network-configuration/network-segment': '5',
            'configuration/control-management/trap-address-1': self.board.trap_address,
            'configuration/control-management/parameters-updating-period': '5',
        })

    def assertCleanExit(self, code):
        err = self.board.stderr()
        self.assertEqual(code, 0, err[-3000:])
        self.assertNotIn('QThread: Destroyed while thread is still running', err)
        self.assertNotIn('ERROR: AddressSanitizer', err)
        self.assertNotIn('runtime error:', err)

    def stop_through_command_56(self):
        code = self.board.get(BASE + '.1.4.6.0').split('INTEGER: ')[-1].strip()
        self.assertTrue(code.isdigit(), code)
        self.board.set(BASE + '.1.4.6.0', 'i', code)
        self.assertCleanExit(self.board.wait_exit(30))

    def wait_station_discovered(self):
        # Command 34 lists the station's blocks once it has been built.
        found = wait_for(lambda: '0xb/0x2/online' in self.board.get(STATION_5_CONFIGURATION), 120, 1)
        self.assertTrue(found, self.board.get(STATION_5_CONFIGURATION))

    def test_serves_traps_and_stops(self):
        b = self.board
        b.start()
        err = b.stderr()
        for line in ('Init log-file...', 'Init np.dat...', 'Init map manager...', 'Init SNMP agent...'):
            self.assertIn(line, err)
        self.assertTrue(wait_for(lambda: COLD_START in b.traps(), 20), b.traps())
        # Communities: another one gets no answer, a set with the read community is refused.
        self.assertIn('Timeout', b.get(PARAMETER_TRAP, community='nobody'))
        self.assertIn('noAccess', b.set(BASE + '.1.3.1.4.0', 'i', 1, community='public'))

        self.wait_station_discovered()
        # The dynamic MIB serves the temperature of the main unit (raw 0x54).
        self.assertTrue(wait_for(lambda: 'INTEGER: 84' in b.get(STATION_5_TEMPERATURE), 60, 1),
                        b.get(STATION_5_TEMPERATURE))
        # Form 1: the lines of the field lists.
        mark = b.trap_mark()
        self.assertIn('ok', b.station_command('set 5 11 21 ' + TEMPERATURE_OUT_OF_RANGE))
        self.assertTrue(wait_for(lambda: PARAMETER_TRAP + ' = STRING: "' in b.traps(mark), 60), b.traps())
        mark = b.trap_mark()
        self.assertIn('ok', b.station_command('misbehave 5 silent'))
        self.assertTrue(wait_for(lambda: re.search(STATION_TRAP + r' = STRING: "[^"]*\|5\|0', b.traps(mark)), 90),
                        b.traps())
        # Form 2 for both kinds from now on: texts, the parameter's under its own object.
        self.assertIn('INTEGER: 2', b.set(BASE + '.1.3.1.3.0', 'i', 2))
        self.assertIn('INTEGER: 2', b.set(BASE + '.1.3.1.4.0', 'i', 2))
        mark = b.trap_mark()
        self.assertIn('ok', b.station_command('misbehave 5 none'))
        self.assertTrue(wait_for(lambda: re.search(STATION_TRAP + r' = STRING: "[^"|]*=5\)', b.traps(mark)), 90),
                        b.traps())
        mark = b.trap_mark()
        self.assertIn('ok', b.station_command('set 5 11 21 54'))
        self.assertTrue(wait_for(lambda: STATION_5_TEMPERATURE + ' = STRING: "' in b.traps(mark), 60), b.traps())

        self.stop_through_command_56()

    def test_trap_destinations(self):
        b = self.board
        second = b.trap_address.rsplit('.', 1)[0] + '.' + str(int(b.trap_address.rsplit('.', 1)[1]) + 1)
        log = os.path.join(b.dir, 'traps2.log')
        trapd = subprocess.Popen(['snmptrapd', '-f', '-n', '-On', '-C', '-c', os.path.join(b.dir, 'snmptrapd.conf'),
                                  '-Lf', log, 'udp:%s:162' % second], env=b.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=end_with_parent)
        self.addCleanup(lambda: (trapd.terminate(), trapd.wait()))
        b.start()
        self.assertIn('STRING: "%s"' % second, b.set(BASE + '.1.3.1.1.2.0', 's', second))
        # A transport prefix or a host name is no destination: refused, and the cell keeps its value.
        for cell, text in (('3', 'tcp:%s:162' % second), ('4', 'localhost')):
            self.assertIn('Reason: ', b.set(BASE + '.1.3.1.1.%s.0' % cell, 's', text))
            self.assertIn('STRING: "0.0.0.0"', b.get(BASE + '.1.3.1.1.%s.0' % cell))
        self.assertTrue(wait_for(lambda: 'not an IPv4 address. data=localhost' in b.log()
                                 and 'not an IPv4 address. data=tcp:' in b.log(), 20), b.log()[-3000:])
        self.wait_station_discovered()
        self.assertIn('ok', b.station_command('misbehave 5 silent'))
        self.assertTrue(wait_for(lambda: STATION_TRAP in read_text(log), 90))
        self.stop_through_command_56()

    def test_warm_start_and_map_marker(self):
        b = self.board
        b.start()
        self.wait_station_discovered()
        self.stop_through_command_56()
        # The second start is a warm start: the saved map is there before any discovery.
        b.start()
        self.assertIn('0xb/0x2', b.get(STATION_5_CONFIGURATION))
        self.stop_through_command_56()
        # A start that finds the map marker missing (the last one died loading the map) fails once.
        os.remove(os.path.join(b.memory, 'map_marker_file'))
        b.start(wait_answer=False)
        self.assertEqual(b.wait_exit(60), 255, b.stderr()[-3000:])
        b.start()
        self.stop_through_command_56()

    def test_day_log_ends_with_the_teardown(self):
        b = self.board
        b.start()
        self.stop_through_command_56()
        lines = b.day_log().splitlines()
        clearing = [i for i, line in enumerate(lines) if 'KavrixAgent::clear [Debug]:\t\tClearing KAVRIX+...' in line]
        self.assertEqual(len(clearing), 1, lines[-30:])
        # The teardown's records follow to the end: the network's manager giving its port back as the
        # model ends, the last thing the teardown logs, is there.
        self.assertTrue(any('NpManager::captureTransceiver [Debug]:\t\tClosing transciever' in line
                            for line in lines[clearing[0]:]), lines[-30:])

    def test_port_change_stops_and_next_start_serves_it(self):
        b = self.board
        b.start()
        new_port = free_udp_port(b.address)
        b.set(BASE + '.1.1.4.0', 'i', new_port)
        self.assertCleanExit(b.wait_exit(30))
        b.port = new_port
        b.start()
        self.stop_through_command_56()


class AgentStoppedFromOutside(unittest.TestCase):
    """Long: the settings file is looked at every 30 seconds."""

    def test_stopped_key_ends_the_program(self):
        board = Board(SCENARIO)
        self.addCleanup(board.close)
        board.write_settings({'configuration/device-configuration/port': board.port})
        board.start()
        working = os.path.join(board.memory, 'settings.xml')
        with open(working, encoding='utf-8') as f:
            text = f.read()
        with open(working + '.new', 'w', encoding='utf-8') as f:
            f.write(text.replace('<root>', '<root><stopped>true</stopped>', 1))
        os.replace(working + '.new', working)
        code = board.wait_exit(90)
        self.assertEqual(code, 0, board.stderr()[-3000:])
        self.assertNotIn('QThread: Destroyed while thread is still running', board.stderr())


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--agent', required=True)
    parser.add_argument('--np-dat', required=True)
    parser.add_argument('--configs-dat', required=True)
    parser.add_argument('--tools', required=True)
    parser.add_argument('--large-np-dat')
    ARGS, rest = parser.parse_known_args()
    # A stop from outside (a timeout) still runs the cleanups.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
