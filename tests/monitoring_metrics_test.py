#!/usr/bin/python3
"""The Grafana dashboard and the Prometheus alerts against the agent's own metrics.

The dashboard must be valid JSON, every query in it valid PromQL (promtool parses each one as
a recording rule) and every metric it names one that tq5md-agent exports; so must every metric
an alert rule names, but for `up`, which Prometheus keeps of each target it scrapes (promtool
checks the rules themselves). Which metrics the agent exports comes from the agent itself: the built tq5md-agent keeps one module, a simulator on a
pseudo-terminal linked as com5, and its /metrics is scraped for its "# TYPE" lines. The
exposition has no TYPE line for a metric without series, so the module is brought to show
them all: it answers the polls, a share client reads the tuners' settings as a panel's Upload
does, and the simulator answers one command with an error.

Usage: monitoring_metrics_test.py AGENT SIMULATOR DASHBOARD_JSON RULES_YML (the built programs). Exit 0 passed, 1 failed.
"""
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

import yaml

# PromQL words that are not metric names: operators, modifiers and the number words.
KEYWORDS = {"and", "or", "unless", "bool", "offset", "by", "without", "on", "ignoring",
            "group_left", "group_right", "inf", "nan"}
# Words followed by a list of label names in parentheses.
LABEL_LISTS = {"by", "without", "on", "ignoring", "group_left", "group_right"}
# Aggregations, which may take their grouping before their "(".
AGGREGATIONS = {"sum", "min", "max", "avg", "group", "stddev", "stdvar", "count", "count_values",
                "bottomk", "topk", "quantile"}
# Grafana's interval variables, which Prometheus never sees as written.
GRAFANA_INTERVALS = re.compile(r"\$__(rate_interval|interval|range)\b")


def fail(message):
    print("monitoring: " + message, file=sys.stderr)
    sys.exit(1)


def metric_names(expr):
    """The metric names a PromQL expression selects, in order of appearance."""
    names = []
    i, n = 0, len(expr)
    braces = 0
    while i < n:
        c = expr[i]
        if c in "\"'`":  # a string: a label value, never a name
            j = i + 1
            while j < n and expr[j] != c:
                j += 2 if expr[j] == "\\" and c != "`" else 1
            i = j + 1
        elif c == "[":  # a range or subquery: durations
            i = expr.index("]", i) + 1
        elif c == "#":  # a comment, to the end of its line
            j = expr.find("\n", i)
            i = n if j < 0 else j
        elif c == "{":
            braces += 1
            i += 1
        elif c == "}":
            braces -= 1
            i += 1
        elif c.isdigit() or c == "." or c == "$":  # numbers, durations, Grafana variables
            i += 1
            while i < n and (expr[i].isalnum() or expr[i] in "._"):
                i += 1
        elif c.isalpha() or c in "_:":
            j = i
            while j < n and (expr[j].isalnum() or expr[j] in "_:"):
                j += 1
            word = expr[i:j]
            rest = expr[j:].lstrip()
            if braces:  # a label name in a matcher
                pass
            elif word.lower() in KEYWORDS:
                if word in LABEL_LISTS and rest.startswith("("):
                    j = expr.index(")", j) + 1
            elif word in AGGREGATIONS and re.match(r"(by|without)\s*\(", rest):
                pass
            elif not rest.startswith("("):  # a function or aggregation is followed by "("
                names.append(word)
            i = j
        else:
            i += 1
    return names


# The reading of expressions, against what it must give.
for expr, want in [
    ('tq5md_module_up{module=~"$module"}', ["tq5md_module_up"]),
    ('sum by (module, command) (increase(a_total{module="x",error!~"b c"}[$__rate_interval]))', ["a_total"]),
    ('rate(a[5m:1m]) / on(module) group_left(tuner) b offset 1h > bool 3', ["a", "b"]),
    ('sum(a) without (tuner) or vector(0) unless c{d="e}f"}', ["a", "c"]),
    ('max_over_time(a{b="c"}[1h]) * 2 # a comment naming d', ["a"]),
    ('-Inf < x and 1e3 > NaN', ["x"]),
]:
    got = metric_names(expr)
    if got != want:
        fail(f"reading '{expr}' gave {got}, expected {want}")


def queries(dashboard):
    """Every PromQL expression in the dashboard: its panels' targets (rows' panels too) and its
    template variables' queries, each with where it stands."""
    found = []

    def walk_panels(panels, where):
        for panel in panels:
            title = f"{where}panel '{panel.get('title', panel.get('id'))}'"
            for target in panel.get("targets", []):
                if "expr" not in target:
                    fail(f"{title} has a target without a PromQL expression: {target}")
                found.append((f"{title} target {target.get('refId')}", target["expr"]))
            walk_panels(panel.get("panels", []), title + " > ")

    walk_panels(dashboard.get("panels", []), "")
    for variable in dashboard.get("templating", {}).get("list", []):
        if variable.get("type") != "query":
            continue
        query = variable["query"]
        text = query["query"] if isinstance(query, dict) else query
        # Grafana's label_values(METRIC, LABEL): the metric's part is PromQL.
        m = re.fullmatch(r"\s*label_values\((.*),\s*[A-Za-z_][A-Za-z0-9_]*\s*\)\s*", text, re.S)
        if not m:
            fail(f"variable '{variable['name']}' has a query this check cannot read: {text}")
        found.append((f"variable '{variable['name']}'", m.group(1)))
    return found


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def scrape(port):
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    if not head.startswith(b"HTTP/1.1 200"):
        fail(f"GET /metrics answered {head.decode(errors='replace')}")
    return body.decode()


def exported_types(body):
    """Each metric's name and type from the exposition's "# TYPE NAME TYPE" lines."""
    types = {}
    for line in body.splitlines():
        parts = line.split()
        if parts[:2] == ["#", "TYPE"] and len(parts) == 4:
            types[parts[2]] = parts[3]
    return types


def wait_for(seconds, what, check):
    limit = time.monotonic() + seconds
    while not (result := check()):
        if time.monotonic() > limit:
            fail(f"waited {seconds} s for {what}")
        time.sleep(0.1)
    return result


def main():
    if len(sys.argv) != 5:
        fail("usage: monitoring_metrics_test.py AGENT SIMULATOR DASHBOARD_JSON RULES_YML")
    agent, simulator, path, rules_path = sys.argv[1:]
    try:
        with open(path, encoding="utf-8") as f:
            dashboard = json.load(f)
    except (OSError, ValueError) as e:
        fail(f"{path} is not valid JSON: {e}")
    found = queries(dashboard)
    if not found:
        fail(f"{path} has no queries")
    with open(rules_path, encoding="utf-8") as f:
        alerts = [(f"rule '{rule.get('alert', rule.get('record'))}'", rule["expr"])
                  for group in yaml.safe_load(f)["groups"] for rule in group["rules"]]
    if not alerts:
        fail(f"{rules_path} has no rules")

    with tempfile.TemporaryDirectory(prefix="tq5m-monitoring.") as work:
        # promtool parses each query, Grafana's interval variables given a duration.
        rules = os.path.join(work, "queries.yml")
        with open(rules, "w", encoding="utf-8") as f:
            f.write("groups:\n  - name: dashboard\n    rules:\n")
            for n, (_, expr) in enumerate(found):
                f.write(f"      - record: dashboard_query_{n}\n        expr: {json.dumps(GRAFANA_INTERVALS.sub('5m', expr))}\n")
        check = subprocess.run(["promtool", "check", "rules", rules], capture_output=True, text=True)
        if check.returncode != 0:
            fail("a query is not valid PromQL:\n" + check.stdout + check.stderr)

        exported = exported_from_agent(agent, simulator, work)

    named = set()
    for queries_of, known in [(found, set(exported)), (alerts, set(exported) | {"up"})]:
        for where, expr in queries_of:
            names = metric_names(GRAFANA_INTERVALS.sub("5m", expr))
            if not names:
                fail(f"{where} names no metric: {expr}")
            for name in names:
                if name not in known:
                    fail(f"{where} names {name}, which tq5md-agent does not export: {expr}\n"
                         f"it exports: {', '.join(sorted(exported))}")
            named.update(names)
    print(f"monitoring: passed ({len(found)} dashboard queries and {len(alerts)} alert rules naming "
          f"{len(named)} metrics, all among the agent's {len(exported)} and up: {', '.join(sorted(exported))})")


def exported_from_agent(agent, simulator, work):
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, "devices"))
    env = dict(os.environ, TQ5M_HOME=home)
    metrics, share = free_port(), free_port()
    config = os.path.join(work, "agent.conf")
    with open(config, "w", encoding="utf-8") as f:
        f.write(f"[agent]\nmetrics = 127.0.0.1:{metrics}\npoll = 1\n\n"
                f"[module site-a]\nport = 5\nshare = 127.0.0.1:{share}\n")
    processes = []
    logs = {}

    def start(name, argv):
        logs[name] = open(os.path.join(work, name + ".err"), "w+", encoding="utf-8")
        processes.append(subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=logs[name]))

    try:
        # Tuner 1 answers Get Service (4) with "Tuner is OFF" (7).
        start("sim", [simulator, "--link", "5", "--error", "1:4:7"])
        wait_for(10, "the simulator's com5", lambda: os.path.islink(os.path.join(home, "devices", "com5")))
        start("agent", [agent, "--config", config])
        client = wait_for(10, "the share", lambda: connect(share))
        client.settimeout(0.1)
        received = b""

        def receive():
            nonlocal received
            try:
                received += client.recv(65536)
            except socket.timeout:
                pass
            return received

        # The refused poll through the share: the line is open and the module answers.
        wait_for(15, "tuner 1's refusal of Get Service on the share", lambda: b"*1,4,7\r" in receive())
        client.sendall(b"*0,25\r")  # the tuners' settings, as a panel's Upload reads them
        wait_for(10, "the settings' replies on the share",
                 lambda: re.search(rb"\*1,25,", receive()) and re.search(rb"\*2,25,", receive()))
        # Every poll answered or refused by now is counted at the next scrape; the set of names
        # is taken once it has stayed the same through three polls.
        seen, since = {}, time.monotonic()
        deadline = since + 30
        while time.monotonic() - since < 3:
            if time.monotonic() > deadline:
                fail("the agent's metrics kept changing for 30 s")
            types = exported_types(scrape(metrics))
            if types != seen:
                seen, since = types, time.monotonic()
            time.sleep(0.2)
        client.close()
        return seen
    finally:
        for p in processes:
            p.send_signal(signal.SIGTERM)
        for p in processes:
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        for name, log in logs.items():
            log.seek(0)
            text = log.read()
            if text and sys.exc_info()[0] is not None:
                print(f"--- {name}\n{text[-2000:]}", file=sys.stderr)
            log.close()


def connect(port):
    try:
        return socket.create_connection(("127.0.0.1", port), timeout=1)
    except OSError:
        return None


if __name__ == "__main__":
    main()
