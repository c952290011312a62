#!/usr/bin/env python3
"""tq5mdctl's figures, as rows "measure|result|goal|met" for bench/run's table:

- `tq5mdctl info` against the simulator, exec to exit, beside `rigctl -m 1 f` (Hamlib's
  command-line tool asking its dummy radio for its frequency), taken in turns, medians of RUNS;
- `services` of 100 services at the line rate (3840 bytes a second): from the last byte of the
  last service frame to the tool's exit, as seen from the far end of a TCP line that plays the
  module (the connection closes when the tool ends); median of RUNS;
- the tool's peak memory (resident), over the runs above.

Usage: ctl_bench.py LINUX_BUILD
"""
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

RUNS = int(os.environ.get("CTL_RUNS", "20"))
LINE_RATE = 3840  # bytes a second: 38400 baud, 10 bits a byte


def timed(args, env, peaks=None):
    """Runs a program to its end: seconds from exec to exit. With `peaks`, under GNU time, which
    adds its peak resident size (kB) there: the program's own, counted from its exec by a
    launcher of about 1 MB (a fork of this interpreter would count the interpreter's)."""
    with tempfile.NamedTemporaryFile() as report, tempfile.TemporaryFile() as err:
        measured = ["/usr/bin/time", "-o", report.name, "-f", "%M"] + args if peaks is not None else args
        start = time.perf_counter()
        done = subprocess.run(measured, env=env, stdout=subprocess.DEVNULL, stderr=err)
        took = time.perf_counter() - start
        if done.returncode != 0:
            err.seek(0)
            sys.exit(f"ctl bench: {' '.join(args)} failed: {err.read().decode(errors='replace')}")
        if peaks is not None:
            peaks.append(int(open(report.name).read().split()[-1]))
    return took


def paced_module(server, services, ends):
    """Answers "*0,6" with `services` reply frames at the line rate; for each connection
    records the time from the last byte written to the connection's close."""
    frames = b"".join(b"*0,6,0,%d,%d,Service %d\r" % (i + 1, 40000 + i, i + 1) for i in range(services))
    for _ in range(RUNS):
        connection, _ = server.accept()
        with connection:
            request = b""
            while not request.endswith(b"\r"):
                request += connection.recv(64)
            chunk = LINE_RATE // 100  # 10 ms of line at a time
            start = time.perf_counter()
            for at in range(0, len(frames), chunk):
                connection.sendall(frames[at:at + chunk])
                # Keep to the line rate, measured from the start, not chunk by chunk.
                ahead = start + (at + chunk) / LINE_RATE - time.perf_counter()
                if ahead > 0:
                    time.sleep(ahead)
            last = time.perf_counter()
            while connection.recv(64):
                pass
            ends.append(time.perf_counter() - last)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    ctl = os.path.join(build, "tq5mdctl")
    rows = []
    scratch = tempfile.mkdtemp(prefix="tq5m-ctl-bench.")
    env = dict(os.environ, TQ5M_HOME=os.path.join(scratch, "home"))
    os.makedirs(env["TQ5M_HOME"])
    sim = subprocess.Popen([os.path.join(build, "tq5md-sim"), "--link", "1"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        link = os.path.join(env["TQ5M_HOME"], "devices", "com1")
        for _ in range(50):
            if os.path.lexists(link):
                break
            time.sleep(0.1)
        rigctl = shutil.which("rigctl")
        ours, theirs, peaks = [], [], []
        for _ in range(RUNS):
            ours.append(timed([ctl, "-p", "1", "info"], env, peaks))
            if rigctl:
                theirs.append(timed([rigctl, "-m", "1", "f"], env))
        info_ms = statistics.median(ours) * 1000
        if rigctl:
            rig_ms = statistics.median(theirs) * 1000
            rows.append(f"tq5mdctl info against the simulator, exec to exit (median of {RUNS})|{info_ms:.1f} ms "
                        f"(rigctl -m 1 f: {rig_ms:.1f} ms)|faster than rigctl|{'yes' if info_ms < rig_ms else 'NO'}")
        else:
            rows.append(f"tq5mdctl info against the simulator, exec to exit (median of {RUNS})|{info_ms:.1f} ms "
                        "(rigctl not installed)|faster than rigctl|NO")
    finally:
        sim.terminate()
        sim.wait()

    server = socket.create_server(("127.0.0.1", 0))
    port = server.getsockname()[1]
    ends = []
    module = threading.Thread(target=paced_module, args=(server, 100, ends))
    module.start()
    for _ in range(RUNS):
        timed([ctl, "-t", f"127.0.0.1:{port}", "services"], env, peaks)
    module.join()
    server.close()
    after_ms = statistics.median(ends) * 1000
    rows.append(f"tq5mdctl services, 100 services at the line rate: last frame to exit (median of {RUNS})|"
                f"{after_ms:.0f} ms (slowest {max(ends) * 1000:.0f} ms)|< 500 ms|{'yes' if after_ms < 500 else 'NO'}")

    peak_mb = max(peaks) / 1024
    rows.append(f"tq5mdctl peak memory (resident, info and services)|{peak_mb:.1f} MB|< 5 MB|"
                f"{'yes' if peak_mb < 5 else 'NO'}")
    shutil.rmtree(scratch, ignore_errors=True)
    print("\n".join(rows))


if __name__ == "__main__":
    main()
