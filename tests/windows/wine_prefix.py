#!/usr/bin/env python3
"""Creates the Wine prefix that the Windows tests run in, once.

The first start of Wine in a new prefix sets up a whole Windows folder tree
and registry, which takes up to a minute; the tests that follow then start in
a second.  An existing prefix is left as it is.
"""

import argparse
import os
import shutil
import subprocess
import sys

SETUP_TIMEOUT_SECONDS = 600


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--wine", default="wine", help="the Wine program")
    parser.add_argument("--wineserver", default="wineserver", help="Wine's server program")
    arguments = parser.parse_args()

    prefix = os.environ.get("WINEPREFIX")
    if not prefix:
        print("WINEPREFIX is not set", file=sys.stderr)
        return 1
    if os.path.exists(os.path.join(prefix, "system.reg")):
        return 0
    for program in (arguments.wine, arguments.wineserver):
        if shutil.which(program) is None:
            print(f"{program} not found: the Windows build cannot be tested "
                  "(scripts/install-deps.sh installs Wine)", file=sys.stderr)
            return 1
    try:
        subprocess.run([arguments.wine, "wineboot", "--init"], check=True,
                       timeout=SETUP_TIMEOUT_SECONDS)
        # wineboot returns before the prefix is written out; the server ends after that.
        subprocess.run([arguments.wineserver, "--wait"], check=True, timeout=SETUP_TIMEOUT_SECONDS)
    except (subprocess.CalledProcessError, subprocess.TimeoutExpired) as error:
        print(f"creating the Wine prefix {prefix} failed: {error}", file=sys.stderr)
        return 1
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        print(f"Wine did not create the prefix {prefix}", file=sys.stderr)
        return 1
    print(f"created the Wine prefix {prefix}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
