#!/usr/bin/env python3
"""tq5md-agent's figures, as rows "measure|result|goal|met" for bench/run's table:

- 20 simulated modules (tq5md-sim, devices/com101..120) polled every second by one agent: the
  agent's processor time over AGENT_SECONDS (from /proc/PID/schedstat in nanoseconds, and
  utime + stime of /proc/PID/stat in ticks beside it), and its peak resident memory (VmHWM of
  /proc/PID/status) at the end;
- a scrape of those 20 modules' metrics: connect, GET /metrics, the whole answer read (the
  agent closes after it), median and 99th percentile of SCRAPES;
- a reply frame reaching 10 clients of a module's share: from the write of the frame on the
  module's side of a pseudo-terminal to its arrival whole in each client's socket, ready for
  the client's read (the kernel's receive time stamp), median and 99th percentile over FRAMES
  frames and all clients; beside ser2net relaying the same frames from another
  pseudo-terminal to one client, once as the README's recipe configures it (ser2net's default
  wait for more characters, chardelay) and once tuned for latency (no chardelay, TCP_NODELAY):
  the goal is against the tuned one. Beside them, the tuned ser2net relaying to 10 clients
  (max-connections), the same fan-out as the agent's. All four are measured in turns, a block
  of frames at a time.

Usage: agent_bench.py LINUX_BUILD
"""
import contextlib
import os
import select
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import tty
import urllib.request

AGENT_SECONDS = int(os.environ.get("AGENT_SECONDS", "20"))
SCRAPES = int(os.environ.get("AGENT_SCRAPES", "200"))
FRAMES = int(os.environ.get("AGENT_FRAMES", "1000"))
MODULES = 20
# The modules' com ports: past the numbers that lead to a machine's own devices (com1 is
# /dev/ttyS0) when a link is missing.
PORTS = range(101, 101 + MODULES)
CLIENTS = 10
SO_TIMESTAMPNS = 35  # Linux's; Python's socket module does not name it
WARM_UP = 20  # frames before the measured ones, while the kernel turns its time stamps on
BLOCKS = 10  # the frames are measured in turns with ser2net's, this many blocks each
# A Get Signal reply of tuner 1, as the module sends it.
FRAME = b"*1,15,0,2,225648,6\r"


def fail(why):
    sys.exit(f"agent bench: {why}")


def free_ports(count):
    """`count` different TCP ports free on 127.0.0.1 at this moment."""
    held = [socket.socket() for _ in range(count)]
    for s in held:
        s.bind(("127.0.0.1", 0))
    ports = [s.getsockname()[1] for s in held]
    for s in held:
        s.close()
    return ports


def wait_until(what, seconds, check):
    deadline = time.monotonic() + seconds
    while not check():
        if time.monotonic() > deadline:
            fail(f"waited {seconds} s for {what}")
        time.sleep(0.05)


def scrape(port):
    """One scrape as Prometheus makes it: the whole answer, or "" when there is none yet."""
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=2) as answer:
            return answer.read().decode()
    except OSError:
        return ""


class Agent:
    """tq5md-agent on a configuration of its own, ended with the `with`."""

    def __init__(self, build, scratch, modules, poll):
        self.metrics, *self.shares = free_ports(1 + len(modules))
        lines = [f"[agent]\nmetrics = 127.0.0.1:{self.metrics}\npoll = {poll}\n"]
        for (name, line), share in zip(modules, self.shares):
            lines.append(f"[module {name}]\n{line}\nshare = 127.0.0.1:{share}\n")
        config = os.path.join(scratch, "agent.conf")
        with open(config, "w") as f:
            f.write("\n".join(lines))
        self.err = open(os.path.join(scratch, "agent.err"), "w+")
        self.process = subprocess.Popen([os.path.join(build, "agent", "tq5md-agent"), "--config", config],
                                        stdout=subprocess.DEVNULL, stderr=self.err)
        try:
            wait_until("the agent's metrics", 5, lambda: scrape(self.metrics))
        except BaseException:
            self.__exit__()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.process.terminate()
        self.process.wait()
        self.err.close()

    def values(self, name):
        """The values of one metric's series, as the agent shows them now."""
        return [line.rsplit(" ", 1)[1] for line in scrape(self.metrics).splitlines()
                if line.startswith(name + "{")]


def percentiles(samples):
    ordered = sorted(samples)
    return statistics.median(ordered), ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))]


def polled_modules(build, scratch):
    """Rows for 20 modules polled every second: processor, memory, scrape time."""
    sims = [subprocess.Popen([os.path.join(build, "tq5md-sim"), "--link", str(n)],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for n in PORTS]
    try:
        links = [os.path.join(os.environ["TQ5M_HOME"], "devices", f"com{n}") for n in PORTS]
        wait_until("the simulators' links", 10, lambda: all(os.path.lexists(link) for link in links))
        modules = [(f"site-{n}", f"port = {n}") for n in PORTS]
        with Agent(build, scratch, modules, poll=1) as agent:
            wait_until(f"{MODULES} modules up with their signal", 15,
                       lambda: agent.values("tq5md_module_up") == ["1"] * MODULES
                       and len(agent.values("tq5md_tuner_signal_level")) == 2 * MODULES)
            time.sleep(2)  # past the connects' Version queries
            proc = f"/proc/{agent.process.pid}"
            ticks = os.sysconf("SC_CLK_TCK")

            def cpu():
                """Ticks of utime + stime (fields 14 and 15 of stat, after the command's name in
                parentheses), and nanoseconds on a processor (schedstat: the agent has one
                thread), which counts what ticks are too coarse for."""
                fields = open(f"{proc}/stat").read().rsplit(")", 1)[1].split()
                return int(fields[11]) + int(fields[12]), int(open(f"{proc}/schedstat").read().split()[0])

            (ticks0, ns0), begun = cpu(), time.monotonic()
            time.sleep(AGENT_SECONDS)
            (ticks1, ns1), took = cpu(), time.monotonic() - begun
            used = ticks1 - ticks0
            share = 100 * (ns1 - ns0) / 1e9 / took
            if agent.values("tq5md_module_up") != ["1"] * MODULES:
                fail("a module went down during the measurement")

            times = []
            for _ in range(SCRAPES):
                began = time.perf_counter()
                text = scrape(agent.metrics)
                times.append(time.perf_counter() - began)
                if text.count("tq5md_tuner_signal_level{") != 2 * MODULES:
                    fail("a scrape without every module's tuners")
            scrape_ms, scrape_p99 = (t * 1000 for t in percentiles(times))
            peak_kb = int(next(line.split()[1] for line in open(f"/proc/{agent.process.pid}/status")
                               if line.startswith("VmHWM:")))
    finally:
        for sim in sims:
            sim.terminate()
        for sim in sims:
            sim.wait()
    return [
        f"tq5md-agent, {MODULES} modules polled every second: processor ({AGENT_SECONDS} s)|{share:.3f} % of a core"
        f" (utime + stime: {100 * used / ticks / took:.2f} %, {used} ticks)|< 1 % of a core|{'yes' if share < 1 else 'NO'}",
        f"tq5md-agent, {MODULES} modules polled every second: peak memory (resident)|{peak_kb / 1024:.1f} MB|"
        f"< 10 MB|{'yes' if peak_kb < 10 * 1024 else 'NO'}",
        f"tq5md-agent, a scrape of {MODULES} modules' metrics (median of {SCRAPES})|{scrape_ms:.2f} ms "
        f"(99th percentile {scrape_p99:.2f} ms)|< 5 ms|{'yes' if scrape_ms < 5 else 'NO'}",
    ]


def relayed(master, clients, frames):
    """For each of `frames` frames, the microseconds from its write on `master` to its arrival
    whole in each client's socket: the kernel's receive time of the frame's last byte
    (SO_TIMESTAMPNS), when it is there for the client's read, so the figure does not carry this
    script's turns over the clients."""
    poller = select.epoll()
    for client in clients:
        poller.register(client.fileno(), select.EPOLLIN)
    by_fd = {client.fileno(): client for client in clients}
    latencies = []
    for _ in range(frames):
        arrivals = []
        pending = {fd: b"" for fd in by_fd}
        written = time.time_ns()  # the clock of the receive time stamps
        os.write(master, FRAME)
        while pending:
            ready = poller.poll(2)
            if not ready:
                fail(f"a frame did not reach {len(pending)} of {len(clients)} clients in 2 s")
            for fd, _ in ready:
                data, ancillary, _, _ = by_fd[fd].recvmsg(4096, socket.CMSG_SPACE(16))
                got = pending[fd] + data
                if len(got) < len(FRAME):
                    pending[fd] = got
                    continue
                if got != FRAME:
                    fail(f"a client got {got!r}, not {FRAME!r}")
                # A segment without a stamp (rare) counts from this read: later, never earlier.
                arrived = next((seconds * 1_000_000_000 + nanoseconds for level, kind, value in ancillary
                                if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS
                                for seconds, nanoseconds in [struct.unpack("qq", value[:16])]), time.time_ns())
                arrivals.append((arrived - written) / 1000)
                del pending[fd]
        latencies.append(arrivals)
        time.sleep(0.002)  # a frame at a time, as a module answers a poll
    poller.close()
    return latencies


def stamped(client):
    """The client's socket, its segments stamped with the kernel's time of arrival."""
    client.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
    return client


def module_side():
    """A pseudo-terminal: its module end (the master), and the path of the line's end."""
    master, slave = os.openpty()
    tty.setraw(slave)
    return master, slave, os.ttyname(slave)


def drain(master):
    while select.select([master], [], [], 0.2)[0]:
        os.read(master, 4096)


@contextlib.contextmanager
def agent_share(build, scratch):
    """An agent sharing a pseudo-terminal's module with CLIENTS clients: (master, clients)."""
    master, slave, path = module_side()
    try:
        with Agent(build, scratch, [("bench", f"device = {path}")], poll=0) as agent:
            wait_until("the bench module's line open", 5, lambda: agent.values("tq5md_line_open") == ["1"])
            clients = [stamped(socket.create_connection(("127.0.0.1", agent.shares[0]))) for _ in range(CLIENTS)]
            try:
                wait_until(f"{CLIENTS} share clients", 5,
                           lambda: agent.values("tq5md_share_clients") == [str(CLIENTS)])
                drain(master)  # the agent's Version queries
                yield master, clients
            finally:
                for client in clients:
                    client.close()
    finally:
        os.close(master)
        os.close(slave)


@contextlib.contextmanager
def ser2net_relay(scratch, name, tuned, clients=1):
    """ser2net relaying from a pseudo-terminal to `clients` clients, as the README sets it up
    or `tuned` (no chardelay, TCP_NODELAY), more than one client by its max-connections:
    (master, clients)."""
    master, slave, path = module_side()
    port, = free_ports(1)
    accepter = f"tcp(nodelay),127.0.0.1,{port}" if tuned else f"tcp,127.0.0.1,{port}"
    options = "      kickolduser: true\n" if clients == 1 else f"      max-connections: {clients}\n"
    if tuned:
        options += "      chardelay: false\n"
    config = os.path.join(scratch, f"{name}.yaml")
    with open(config, "w") as f:
        f.write(f"%YAML 1.1\n---\nconnection: &tq5md\n    accepter: {accepter}\n    enable: on\n"
                f"    options:\n{options}    connector: serialdev,{path},38400n81,local\n")
    ser2net = subprocess.Popen(["ser2net", "-n", "-u", "-c", config, "-P", os.path.join(scratch, f"{name}.pid")],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    connected = []
    try:
        deadline = time.monotonic() + 5
        while len(connected) < clients:
            try:
                connected.append(stamped(socket.create_connection(("127.0.0.1", port))))
            except OSError:
                if time.monotonic() > deadline:
                    fail("ser2net does not listen")
                time.sleep(0.05)
        time.sleep(0.3)  # ser2net opens the device once a client is in
        drain(master)
        yield master, connected
    finally:
        for client in connected:
            client.close()
        ser2net.terminate()
        ser2net.wait()
        os.close(master)
        os.close(slave)


def share_latencies(build, scratch):
    """(median, 99th percentile) of the agent to CLIENTS clients, and of ser2net tuned to one,
    as the README sets it up, and tuned to CLIENTS clients: all set up at once and measured in
    turns, BLOCKS blocks of frames each, so that the machine's other work weighs on all alike.
    Beside them, the median of the agent's first client reached."""
    with contextlib.ExitStack() as stack:
        relays = [stack.enter_context(agent_share(build, scratch)),
                  stack.enter_context(ser2net_relay(scratch, "tuned", tuned=True)),
                  stack.enter_context(ser2net_relay(scratch, "readme", tuned=False)),
                  stack.enter_context(ser2net_relay(scratch, "fanned", tuned=True, clients=CLIENTS))]
        for master, clients in relays:
            relayed(master, clients, WARM_UP)
        frames = [[] for _ in relays]
        for _ in range(BLOCKS):
            for (master, clients), into in zip(relays, frames):
                into += relayed(master, clients, FRAMES // BLOCKS)
    return [percentiles([latency for frame in each for latency in frame]) for each in frames], \
        statistics.median(min(frame) for frame in frames[0])


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    if not shutil.which("ser2net"):
        fail("ser2net is not installed (scripts/bootstrap installs it)")
    scratch = tempfile.mkdtemp(prefix="tq5m-agent-bench.")
    # Every program started here, the agent first, finds com ports in this folder's links.
    os.environ["TQ5M_HOME"] = os.path.join(scratch, "home")
    os.makedirs(os.path.join(os.environ["TQ5M_HOME"], "devices"))
    try:
        rows = polled_modules(build, scratch)
        (ours, tuned, readme, fanned), first = share_latencies(build, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    met = ours[0] <= tuned[0] and ours[1] <= tuned[1]
    rows.append(f"tq5md-agent, a reply frame to {CLIENTS} share clients, pseudo-terminal write to each client's socket "
                f"({FRAMES} frames)|median {ours[0]:.0f} us, 99th percentile {ours[1]:.0f} us, the first client "
                f"reached {first:.0f} us (ser2net to one "
                f"client: {tuned[0]:.0f} us, {tuned[1]:.0f} us without chardelay; {readme[0]:.0f} us, "
                f"{readme[1]:.0f} us as the README sets it up; tuned, to {CLIENTS} clients: {fanned[0]:.0f} us, "
                f"{fanned[1]:.0f} us)|no slower than ser2net|{'yes' if met else 'NO'}")
    print("\n".join(rows))


if __name__ == "__main__":
    main()
