#!/usr/bin/python3
"""The real kavrixagent stopped in the middle of a MIB generation on a large network: two stations
whose main unit describes some five thousand further parameters each (the archive that
tests/tools/grow_np_dat.py grows from the fixture). Every stop ends the program with 0 and no
sanitizer report: the network model is deleted to its end before the program exits. See
agent_e2e.py for the board, the peers and the tools.

Usage: teardown_e2e.py --agent PATH --np-dat PATH --configs-dat PATH --tools DIR --large-np-dat PATH
       [unittest args]"""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agent_e2e  # noqa: E402
from agent_e2e import BASE, Board, wait_for  # noqa: E402

MIB_GENERATION = BASE + '.1.4.1.0'  # command 20
CURRENT_TASK = BASE + '.2.3.0'      # command 29
TASK_PROGRESS = BASE + '.2.4.0'     # command 30
STOP = BASE + '.1.4.6.0'            # command 56
ALL_STATIONS = 255
STATIONS = (5, 6)
ATTEMPTS = 3
# What the agent logs when a stop finds the generation running.
STOP_MET = 'Asked the running command to stop: 20,'
# Both stations carry the grown main unit (0x0B version 2) beside a ТУТС.
SCENARIO = {'stations': [{'address': address, 'attached': address == STATIONS[0], 'table': {'11': {'21': '54'}},
                          'discovery': {'version': '0302', 'modules': {'0x0F': '0x0102'}}}
                         for address in STATIONS]}


def integer(answer):
    found = re.search(r'INTEGER: (-?\d+)', answer)
    return int(found.group(1)) if found else None


class StopDuringGeneration(unittest.TestCase):

    def setUp(self):
        self.board = Board(SCENARIO, agent_e2e.ARGS.large_np_dat)
        self.addCleanup(self.board.close)
        self.board.write_settings({
            'configuration/device-configuration/port': self.board.port,
            'configuration/device-configuration/np-type': 'IP2COM\\127.0.0.1:%d' % self.board.station_port,
            'configuration/network-configuration/network-segment': ','.join(map(str, STATIONS)),
        })

    def wait_stations_built(self):
        b = self.board
        for address in STATIONS:
            oid = BASE + '.3.2.1.%d.0' % address
            self.assertTrue(wait_for(lambda: '0xb/0x2' in b.get(oid), 180, 1), b.get(oid))
        # A rebuild still running would refuse the generation as busy.
        self.assertTrue(wait_for(lambda: integer(b.get(CURRENT_TASK)) == 0, 180, 0.5), b.get(CURRENT_TASK))

    def start_generation(self):
        """A generation of every station's files, started once this returns; its set waits for its end."""
        b = self.board
        generation = subprocess.Popen(
            ['snmpset', '-v2c', '-c', 'private', '-r', '0', '-t', '300', '%s:%d' % (b.address, b.port),
             MIB_GENERATION, 'i', str(ALL_STATIONS)], env=b.env, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (generation.kill(), generation.wait()))
        wait_for(lambda: integer(b.get(CURRENT_TASK)) == 20 or generation.poll() is not None, 60, 0.05)
        return generation

    def stop(self):
        b = self.board
        code = integer(b.get(STOP))
        self.assertIsNotNone(code)
        b.set(STOP, 'i', code)
        exit_code = b.wait_exit(180)
        err = b.stderr()
        self.assertEqual(exit_code, 0, err[-3000:])
        self.assertIn('KAVRIX+ is normally cleared.', err)
        self.assertNotIn('ERROR: AddressSanitizer', err)
        self.assertNotIn('runtime error:', err)
        self.assertNotIn('QThread: Destroyed while thread is still running', err)

    def stop_during_generation(self, when):
        """Starts the agent, stops it during a generation; whether the stop met the generation running."""
        b = self.board
        # A start that loads the stored map builds every parameter first.
        b.start(answer_timeout=300)
        self.wait_stations_built()
        met = b.log().count(STOP_MET)
        generation = self.start_generation()
        reached = True
        if when == 'halfway':
            wait_for(lambda: (integer(b.get(TASK_PROGRESS)) or 0) >= 50 or generation.poll() is not None, 120, 0.05)
            reached = generation.poll() is None
        self.stop()
        return reached and b.log().count(STOP_MET) > met

    def test_stops_during_generations(self):
        for when in ('at once', 'halfway'):
            # On a busy machine a generation can end before the stop reaches it: the agent then starts
            # again for another try.
            met = any(self.stop_during_generation(when) for _ in range(ATTEMPTS))
            self.assertTrue(met, 'no stop %s met the generation running' % when)


if __name__ == '__main__':
    # The board's own entry: its options, then the tests of this module.
    agent_e2e.main()
