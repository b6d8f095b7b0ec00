"""The system's folders include each other one way only, and neither the
stand-in layers nor the system reach across the line between them.

The build rejects a folder's header where its target is not linked; this
catches what the build would let through: a cycle made by linking two
folders both ways, an include from platform/ into the system, and a probe
for a layer's header in system code.

    python folder_layers.py <repository root>
"""
from __future__ import print_function

import os
import re
import sys

# Lowest first: a folder may include only folders before it.
ORDER = ["common", "schemes", "app", "bridge", "host", "subprocess"]
# The helper sits beside the module, not above it.
NOT_ABOVE = {"subprocess": ["host", "bridge"]}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/', re.M)
PROBE = re.compile(r"__has_include")
SOURCE = (".h", ".cpp", ".cc", ".c")


def sources(root, folder):
    for base, _, names in os.walk(os.path.join(root, folder)):
        for name in names:
            if name.endswith(SOURCE):
                yield os.path.join(base, name)


def read(path):
    with open(path) as handle:
        return handle.read()


def main(root):
    faults = []
    for folder in ORDER:
        allowed = ORDER[:ORDER.index(folder) + 1]
        allowed = [f for f in allowed if f not in NOT_ABOVE.get(folder, [])]
        for path in sources(root, folder):
            text = read(path)
            name = os.path.relpath(path, root)
            for target in INCLUDE.findall(text):
                if target in ORDER and target not in allowed:
                    faults.append("%s includes %s/" % (name, target))
            if PROBE.search(text):
                faults.append("%s probes for a header" % name)
    for path in sources(root, "platform"):
        for target in INCLUDE.findall(read(path)):
            if target in ORDER:
                faults.append("%s includes %s/" % (
                    os.path.relpath(path, root), target))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
