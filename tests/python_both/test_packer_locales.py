# -*- coding: utf-8 -*-
"""The packer's command line under the C locale, whose file system encoding
is ASCII for Python 2.7: non-ASCII names are packed as UTF-8, names that are
not UTF-8 are refused with a message, never a traceback."""
from __future__ import unicode_literals

import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

PY2 = sys.version_info[0] == 2
FILES = {
    "index.html": b"<html></html>",
    "caf\u00e9.html": b"cafe",
    "\u65e5\u672c/\u00fc.js": b"var u = 1;",
    "emoji \U0001f600.txt": b"smile",
}


def fs(name):
    """A name as Python 2's file system calls and environment take it."""
    if PY2 and not isinstance(name, bytes):
        return name.encode("utf-8")
    return name


class PackUnderTheCLocale(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zarvel_pack_")
        self.source = os.path.join(self.folder, "src")
        for name, data in FILES.items():
            path = os.path.join(fs(self.source), fs(name))
            if not os.path.isdir(os.path.dirname(path)):
                os.makedirs(os.path.dirname(path))
            with io.open(path, "wb") as stream:
                stream.write(data)

    def tearDown(self):
        shutil.rmtree(fs(self.folder), ignore_errors=True)

    def run_packer(self, *args):
        env = dict((fs(k), fs(v)) for k, v in os.environ.items())
        env.update({fs("LANG"): fs("C"), fs("LC_ALL"): fs("C")})
        env.pop(fs("PYTHONIOENCODING"), None)
        command = [sys.executable, "-m", "cef_zarvel_tools"] + list(args)
        process = subprocess.Popen([fs(a) for a in command], env=env,
                                   stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        out, err = process.communicate()
        return process.returncode, out.decode("utf-8", "replace"), \
            err.decode("utf-8", "replace")

    def test_non_ascii_names_are_packed_as_utf8(self):
        archive = os.path.join(self.folder, "tool.zarvel")
        code, out, err = self.run_packer("pack", self.source, archive)
        self.assertEqual((code, err), (0, ""))
        self.assertIn("packed 4 files", out)
        with zipfile.ZipFile(fs(archive)) as packed:
            names = [info.filename for info in packed.infolist()]
            self.assertEqual(sorted(names), sorted(FILES))
            for name in FILES:
                self.assertEqual(packed.read(name), FILES[name])
            flags = [info.flag_bits & 0x800 for info in packed.infolist()
                     if info.filename != "index.html"]
            self.assertTrue(all(flags))
        code, out, err = self.run_packer("check", archive)
        self.assertEqual(code, 0, err)
        self.assertIn("4 reachable, 0 unreachable", out)
        self.assertIn("caf\u00e9.html", out)

    def test_a_name_that_is_not_utf8_is_refused_with_a_message(self):
        with io.open(os.path.join(fs(self.source), b"bad\xff.txt"
                                  if PY2 else os.fsdecode(b"bad\xff.txt")),
                     "wb") as stream:
            stream.write(b"x")
        archive = os.path.join(self.folder, "bad.zarvel")
        code, out, err = self.run_packer("pack", self.source, archive)
        self.assertEqual(code, 1)
        self.assertIn("is not valid UTF-8", err)
        self.assertIn("bad", err)
        self.assertNotIn("Traceback", err)
        self.assertFalse(os.path.exists(fs(archive)))

    def test_a_non_ascii_archive_and_folder_path(self):
        folder = os.path.join(self.folder, "d\u00e9j\u00e0")
        os.rename(fs(self.source), fs(folder))
        archive = os.path.join(self.folder, "\u00fcber.zarvel")
        code, out, err = self.run_packer("pack", folder, archive)
        self.assertEqual((code, err), (0, ""))
        self.assertTrue(os.path.isfile(fs(archive)))
        code, out, err = self.run_packer("pack", folder,
                                         os.path.join(self.folder, "x.zip"))
        self.assertEqual(code, 1)
        self.assertIn("x.zip: the scheme serves only archives", err)


if __name__ == "__main__":
    unittest.main()
