#!/usr/bin/python3
"""Builds a software package for the loader tool's tests: every file of a folder, under its own
name, in one zip archive (deflated), written with Python's zipfile, independently of the
production code.

  make_package.py FOLDER ARCHIVE
"""

import os
import sys
import zipfile


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    folder, archive = argv[1], argv[2]
    with zipfile.ZipFile(archive, 'w', zipfile.ZIP_DEFLATED) as package:
        for name in sorted(os.listdir(folder)):
            package.write(os.path.join(folder, name), name)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
