"""Running one step of a Python benchmark in a fresh interpreter: each
measurement starts from an empty process, so that its peak memory is its
own, under an address-space limit, so that a step that runs out of memory
reports MemoryError as Python does instead of taking the machine down."""

import json
import resource
import subprocess
import sys


def child(script, arguments, limit_mb):
    """Runs `script --child ARGUMENTS` in a fresh interpreter under the
    memory limit; its JSON answer, or {"error": ...} with the last line it
    wrote to its error stream."""
    def limit():
        limit_bytes = limit_mb * 1024 * 1024
        resource.setrlimit(resource.RLIMIT_AS, (limit_bytes, limit_bytes))

    done = subprocess.run(
        [sys.executable, script, "--child", *arguments],
        capture_output=True, text=True, preexec_fn=limit)
    if done.returncode != 0:
        lines = (done.stderr.strip() or f"exit {done.returncode}").splitlines()
        return {"error": lines[-1][:60]}
    return json.loads(done.stdout)
