"""``python -m cef_zarvel_tools``: see :func:`cef_zarvel_tools.packer.main`."""
from __future__ import absolute_import

import sys

from cef_zarvel_tools.packer import main

if __name__ == "__main__":
    sys.exit(main())
