#!/usr/bin/python3
"""Grows the members of a description archive for tests that need a large network model: every
file of a folder is copied into another folder, and the description FILE gets COUNT further
settable units without read or write (described, so built into every block of that module, but
never polled) at the end of its <management>.

  grow_np_dat.py SOURCE_FOLDER OUTPUT_FOLDER FILE COUNT
"""

import os
import shutil
import sys

UNIT = ('        <unit name="note_%d" display="Заметка %d" description="Заметка оператора %d"'
        ' format="text"/>\n')


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    source, output, grown, count = argv[1], argv[2], argv[3], int(argv[4])
    os.makedirs(output, exist_ok=True)
    for name in sorted(os.listdir(source)):
        if name != grown:
            shutil.copyfile(os.path.join(source, name), os.path.join(output, name))
    with open(os.path.join(source, grown), encoding='utf-8') as f:
        text = f.read()
    end = text.rindex('    </management>')
    units = ''.join(UNIT % (i, i, i) for i in range(1, count + 1))
    with open(os.path.join(output, grown), 'w', encoding='utf-8') as f:
        f.write(text[:end] + units + text[end:])
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
