#!/usr/bin/python3
"""The real kavrixagent stopped and killed and started again on its board tree (see agent_e2e.py for
the board, the peers and the tools): acknowledged settings outlive every kind of stop, and a kill in
the middle of a settings dump leaves no process of the agent behind.

Usage: restart_e2e.py --agent PATH --np-dat PATH --configs-dat PATH --tools DIR [unittest args]"""

import os
import random
import re
import signal
import stat
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agent_e2e  # noqa: E402
from agent_e2e import BASE, SCENARIO, Board, read_text, wait_for  # noqa: E402

NETWORK_UPDATING_PERIOD = BASE + '.1.3.2.0'     # command 18, minutes
PARAMETERS_UPDATING_PERIOD = BASE + '.1.3.3.0'  # command 19, seconds
RESPONSE_TIMEOUT = BASE + '.2.2.0'              # command 28, seconds
SAVE_CONFIGURATION = BASE + '.1.1.7.0'          # command 7
STOP = BASE + '.1.4.6.0'                        # command 56
# What an interrupted atomic save or dump leaves in the board's folders (the first form is that of
# former versions).
TARGETS = (r'(?:settings\.xml|map\.map|secrets\.xml|ntp_ips|warm_start_file|map_marker_file'
           r'|settings_dump\.tar\.gz)')
LEFTOVER = re.compile(r'^(?:' + TARGETS + r'\.[A-Za-z0-9]{6}|\.' + TARGETS + r'\.[A-Za-z0-9]{6}\.part'
                      r'|\.settings_dump\.tar\.gz\.part)$')


def integer(answer):
    found = re.search(r'(?:INTEGER|Gauge32|Unsigned32): (\d+)', answer)
    return int(found.group(1)) if found else answer


def agent_processes(marker):
    """The live processes that carry the run's marker in their environment: the agent and whatever it
    started, with the descriptors each holds."""
    found = {}
    for name in os.listdir('/proc'):
        if not name.isdigit():
            continue
        try:
            with open('/proc/%s/environ' % name, 'rb') as f:
                if marker not in f.read().split(b'\0'):
                    continue
            with open('/proc/%s/stat' % name) as f:
                if f.read().rsplit(')', 1)[1].split()[0] == 'Z':
                    continue
            links = []
            for fd in os.listdir('/proc/%s/fd' % name):
                try:
                    links.append(os.readlink('/proc/%s/fd/%s' % (name, fd)))
                except OSError:
                    pass
            with open('/proc/%s/cmdline' % name, 'rb') as f:
                found[int(name)] = (f.read().replace(b'\0', b' ').decode(errors='replace'), links)
        except OSError:
            continue
    return found


class AgentRestarts(unittest.TestCase):

    def setUp(self):
        self.board = Board(SCENARIO)
        self.addCleanup(self.board.close)
        self.board.write_settings({
            'configuration/device-configuration/port': self.board.port,
            'configuration/device-configuration/np-type': 'IP2COM\\127.0.0.1:%d' % self.board.station_port,
            'configuration/device-configuration/np-address': '5',
            'configuration/network-configuration/network-segment': '5',
            'configuration/control-management/parameters-updating-period': '9',
            'configuration/control-management/network-updating-period': '4801',
        })

    def stop(self, how):
        b = self.board
        if how == 'command 56':
            code = b.get(STOP).split('INTEGER: ')[-1].strip()
            self.assertTrue(code.isdigit(), code)
            # While a blocking command runs (the rebuild at start-up) the stop waits in the queue.
            b.set(STOP, 'i', code)
            self.assertEqual(b.wait_exit(180), 0, b.stderr()[-3000:])
        else:
            b.agent.send_signal(how)
            self.assertIsNotNone(b.wait_exit(60), b.stderr()[-3000:])

    def test_acknowledged_settings_outlive_a_restart(self):
        b = self.board
        b.start()
        # The stored map holds the periods and the time-out of this time (command 7 = 714 saves it).
        self.assertIn('INTEGER: 714', b.set(SAVE_CONFIGURATION, 'i', 714))
        self.assertIn('update="9"', read_text(os.path.join(b.memory, 'map.map')))
        for run, how in enumerate(('command 56', signal.SIGTERM, signal.SIGINT)):
            values = {PARAMETERS_UPDATING_PERIOD: 43 + run, NETWORK_UPDATING_PERIOD: 13099 + run,
                      RESPONSE_TIMEOUT: 5 + run}
            for oid, value in values.items():
                self.assertEqual(integer(b.set(oid, 'i', value)), value, oid)
            self.stop(how)
            b.start()
            for oid, value in values.items():
                self.assertEqual(integer(b.get(oid)), value, '%s after a stop by %s' % (oid, how))
        self.stop('command 56')

    def test_kills_during_settings_dumps(self):
        b = self.board
        # A slower sync widens the moments in which the dump has a program running; it ends with the
        # program that started it like any other, as its sleep is that same process.
        programs = os.path.join(b.dir, 'programs')
        os.makedirs(programs)
        sync = os.path.join(programs, 'sync')
        with open(sync, 'w') as f:
            f.write('#!/bin/sh\nexec sleep 0.3\n')
        os.chmod(sync, stat.S_IRWXU)
        b.env['PATH'] = programs + os.pathsep + b.env.get('PATH', '/usr/bin:/bin')
        b.env['KAVRIX_E2E_RUN'] = b.dir
        marker = ('KAVRIX_E2E_RUN=' + b.dir).encode()
        quiet = {k: v for k, v in b.env.items() if k != 'KAVRIX_E2E_RUN'}
        rng = random.Random(os.getpid())
        for kill in range(30):
            b.start()
            dump = subprocess.Popen(
                ['snmpset', '-v2c', '-c', 'private', '-r', '0', '-t', '30', '%s:%d' % (b.address, b.port),
                 SAVE_CONFIGURATION, 'i', '1'], env=quiet, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0.05, 1.5))
            b.agent.send_signal(signal.SIGKILL)
            b.agent.wait()
            # Whatever the agent had started and is still there must hold none of its sockets ...
            holders = {pid: what for pid, what in agent_processes(marker).items()
                       if any(link.startswith('socket:') for link in what[1])}
            self.assertEqual(holders, {}, 'kill %d' % kill)
            # ... and end with it.
            self.assertTrue(wait_for(lambda: not agent_processes(marker), 30), agent_processes(marker))
            dump.kill()
            dump.wait()
        # Every start after a kill served at once; the last one also cleared what the saves left.
        b.start()
        for folder in (b.memory, b.flash, b.output):
            names = [name for name in os.listdir(folder) if LEFTOVER.match(name)]
            self.assertEqual(names, [], folder)
        self.stop('command 56')


if __name__ == '__main__':
    # The board's own entry: its options, then the tests of this module.
    agent_e2e.main()
