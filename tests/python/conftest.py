import os
import sys

BUILD_DIR = os.environ.get("ZARVEL_BINARY_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
sys.path.insert(0, os.path.join(BUILD_DIR, "python"))
# The pure-Python package from the source tree, ahead of the build's copy.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
