"""The stub cef_zarvel.pyi against the built module, and ensure_runtime's
start-once rule (each scenario in a fresh interpreter: the runtime starts
once per process)."""
import ast
import json
import os
import subprocess
import sys
import textwrap

import pytest

import cef_zarvel

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE_DIR = os.path.join(HERE, "..", "..", "python")
STUB = os.path.join(PACKAGE_DIR, "cef_zarvel.pyi")


def stub_signatures():
    """{name: arity} of the stub's functions, and of the browser type's
    methods as "CefZarvelBrowser.name" (receiver not counted)."""
    with open(STUB) as f:
        tree = ast.parse(f.read())
    found = {}

    def arity(function):
        args = function.args
        assert not args.kwonlyargs and not args.vararg and not args.kwarg, \
            function.name
        return len(args.posonlyargs) + len(args.args)

    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            found[node.name] = arity(node)
        elif isinstance(node, ast.ClassDef):
            found[node.name] = None
            for item in node.body:
                if (not isinstance(item, ast.FunctionDef) or
                        item.name.startswith("_")):
                    continue
                if any(getattr(d, "id", None) == "property"
                       for d in item.decorator_list):
                    found[node.name + "." + item.name] = "property"
                else:
                    found[node.name + "." + item.name] = arity(item) - 1
    return found


def split_top_level(text):
    pieces, depth, current = [], 0, ""
    for char in text:
        if char in "(<":
            depth += 1
        elif char in ")>":
            depth -= 1
        if char == "," and depth == 0:
            pieces.append(current)
            current = ""
        else:
            current += char
    if current.strip() and current.strip() != "void":
        pieces.append(current)
    return pieces


def module_arity(function, name):
    """Arity from the binding's own signature, shown when a call does not
    match it (twelve arguments match nothing, so no body runs)."""
    with pytest.raises(TypeError) as caught:
        function(*([object()] * 12))
    message = str(caught.value)
    marker = "did not match C++ signature:"
    assert marker in message, message
    lines = [line.strip() for line in
             message.split(marker, 1)[1].strip().splitlines()]
    arities = set()
    for line in lines:
        assert line.startswith(name + "(") and line.endswith(")"), line
        arities.add(len(split_top_level(line[len(name) + 1:-1])))
    assert len(arities) == 1, lines
    return arities.pop()


def module_signatures():
    found = {}
    for name, value in vars(cef_zarvel).items():
        if name.startswith("_"):
            continue
        if isinstance(value, type):
            found[name] = None
            for method, function in vars(value).items():
                if isinstance(function, property):
                    found[name + "." + method] = "property"
                elif not method.startswith("_"):
                    # The receiver is the first C++ argument.
                    found[name + "." + method] = \
                        module_arity(function, method) - 1
        else:
            found[name] = module_arity(value, name)
    return found


def test_the_stub_names_every_public_entry_with_its_arity_and_nothing_else():
    assert stub_signatures() == module_signatures()


def run_fresh(body, env_extra=None):
    env = dict(os.environ, QT_NO_GLIB="1", PYTHONPATH=os.pathsep.join(
        [PACKAGE_DIR, os.path.dirname(cef_zarvel.__file__)]))
    for name, value in (env_extra or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    script = textwrap.dedent("""
        import json, os
        import cef_zarvel
        from cef_zarvel_tools import ensure_runtime
        from cef_zarvel_tools.runtime import default_settings
        def outcome(call):
            try:
                return ["ok", call()]
            except Exception as error:
                return [type(error).__name__, str(error)]
        results = {}
    """) + textwrap.dedent(body) + "\nprint(json.dumps(results))\n"
    done = subprocess.run([sys.executable, "-c", script], env=env,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.strip().splitlines()[-1])


def helper_path():
    path = os.environ.get("ZARVEL_SUBPROCESS_PATH", "")
    if not os.path.exists(path):
        pytest.skip("the helper executable is not built")
    return path


def test_ensure_runtime_leaves_a_running_runtime_alone_and_never_restarts():
    got = run_fresh("""
        settings = default_settings()
        results["helper"] = settings["browser_subprocess_path"]
        cef_zarvel.Initialize(settings)
        results["after_host_start"] = outcome(ensure_runtime)
        results["again"] = outcome(ensure_runtime)
        cef_zarvel.Shutdown()
    """, {"ZARVEL_SUBPROCESS_PATH": helper_path()})
    assert got["helper"] == os.path.abspath(helper_path())
    assert got["after_host_start"] == ["ok", False]
    assert got["again"] == ["ok", False]


def test_ensure_runtime_refuses_to_start_after_a_shutdown():
    got = run_fresh("""
        results["first"] = outcome(ensure_runtime)
        results["running"] = outcome(ensure_runtime)
        cef_zarvel.Shutdown()
        results["after"] = outcome(ensure_runtime)
    """, {"ZARVEL_SUBPROCESS_PATH": helper_path()})
    assert got["first"] == ["ok", True]
    assert got["running"] == ["ok", False]
    assert got["after"][0] == "RuntimeError"
    assert "shut down" in got["after"][1]


def test_the_helper_is_found_beside_the_module_or_one_folder_up():
    # The build tree: build/python/cef_zarvel.so, build/cef_zarvel_subprocess.
    build = os.path.dirname(os.path.dirname(os.path.abspath(
        cef_zarvel.__file__)))
    expected = os.path.join(build, "cef_zarvel_subprocess")
    if not os.path.exists(expected):
        pytest.skip("the helper executable is not built")
    got = run_fresh("""
        results["helper"] = default_settings()["browser_subprocess_path"]
    """, {"ZARVEL_SUBPROCESS_PATH": None})
    assert got["helper"] == expected


def test_a_missing_helper_is_named_and_nothing_starts(tmp_path):
    # The module alone in a folder: no helper beside it or one folder up.
    alone = tmp_path / "host" / "modules"
    alone.mkdir(parents=True)
    os.symlink(os.path.abspath(cef_zarvel.__file__),
               str(alone / os.path.basename(cef_zarvel.__file__)))
    missing = str(tmp_path / "no_such_helper")
    got = run_fresh("""
        import sys
        results["module"] = cef_zarvel.__file__
        results["start"] = outcome(ensure_runtime)
        results["create"] = outcome(lambda: cef_zarvel.CreateBrowserSync(0, None))
    """, {"ZARVEL_SUBPROCESS_PATH": missing,
          "PYTHONPATH": os.pathsep.join([PACKAGE_DIR, str(alone)])})
    assert got["module"].startswith(str(alone))
    assert got["start"][0] == "RuntimeError"
    for place in (missing, str(alone / "cef_zarvel_subprocess"),
                  str(tmp_path / "host" / "cef_zarvel_subprocess")):
        assert place in got["start"][1]
    assert "Initialize" in got["create"][1]
