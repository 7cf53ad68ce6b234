#!/usr/bin/python3
"""Reads the console and the trend window through the accessibility bus, as Orca does.

    bus_reading.py CONSOLE TREND SIM     (inside a private D-Bus session: bus_reading.sh)

Starts Xvfb, at-spi2-core's bus, a simulated module on a pseudo-terminal, then each program in
Chinese and in English, and checks what a screen reader is given: the top-level windows are
frames with their titles; a list's spoken text holds its caption and its entry and changes with
it (the event Orca speaks on arrives); focus starts on a named control; the trend chart has a
name and a description with the latest value of each line and the time shown; the figures
table has a name, readable cells and a place in the Tab order. Prints "N passed, N failed".
"""
import os
import subprocess
import sys
import tempfile
import time

CONSOLE, TREND, SIM = sys.argv[1:4]
WORK = tempfile.mkdtemp(prefix="mk64d-bus-")
PROCESSES = []
passed, failed = 0, 0


def check(what, ok, detail=""):
    global passed, failed
    if ok:
        passed += 1
        print("PASS:", what)
    else:
        failed += 1
        print("FAIL:", what, detail)
    return ok


def give_up(why):
    print("FAIL:", why)
    for name in sorted(os.listdir(WORK)):
        if name.endswith(".log"):
            with open(os.path.join(WORK, name), errors="replace") as log:
                lines = log.readlines()[-15:]
            if lines:
                print("---", name, "---")
                print("".join(lines), end="")
    stop_all()
    sys.exit(1)


def start(name, args, env=None):
    log = open(os.path.join(WORK, name + ".log"), "w")
    process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log,
                               stderr=subprocess.STDOUT, env=env)
    PROCESSES.append(process)
    return process


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def stop_all():
    for process in reversed(PROCESSES):
        stop(process)


def wait_for(what, condition, seconds=30):
    """Polls an outside process's state, bounded: the programs run in real time."""
    deadline = time.monotonic() + seconds
    while True:
        pump_events()
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            give_up("timed out waiting for " + what)
        time.sleep(0.1)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True,
                          timeout=15).stdout.split()


# A display, and the accessibility bus on this D-Bus session.
os.environ.update(HOME=os.path.join(WORK, "home"), XDG_CONFIG_HOME=os.path.join(WORK, "config"),
                  XDG_RUNTIME_DIR=os.path.join(WORK, "runtime"))
for folder in ("home", "config", "runtime"):
    os.makedirs(os.path.join(WORK, folder), mode=0o700)
read_end, write_end = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                         "-nolisten", "tcp"], pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
PROCESSES.append(xvfb)
os.close(write_end)
with os.fdopen(read_end) as display:
    number = display.readline().strip()
if not number:
    give_up("Xvfb did not start")
os.environ["DISPLAY"] = ":" + number
start("at-spi-bus", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])

import pyatspi  # noqa: E402  (after DISPLAY and the bus: it connects on import)
from gi.repository import GLib  # noqa: E402

EVENTS = []


def pump_events():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def record(event):
    EVENTS.append((event.type, event.source))


pyatspi.Registry.registerEventListener(record, "object:property-change:accessible-value")

link = os.path.join(WORK, "com1")
start("sim", [SIM, "--link", link])
wait_for("the simulated module", lambda: os.path.islink(link))


def program_env(language):
    env = dict(os.environ, MK64D_SERIAL_PORTS=link, QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="1",
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    for name in ("LC_ALL", "LC_MESSAGES", "LANGUAGE", "LANG"):
        env.pop(name, None)
    env.update({"LC_ALL": "C.UTF-8"} if language == "zh" else {"LANG": "en_US.UTF-8"})
    return env


def descendants(node):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield child
            yield from descendants(child)


def find(node, role, name=None):
    for child in descendants(node):
        if child.getRole() == role and (name is None or child.name.startswith(name)):
            return child
    return None


def fresh(node):
    node.clearCache()
    return node


def is_ancestor(candidate, node):
    parent = node.parent
    while parent is not None:
        if parent == candidate:
            return True
        parent = parent.parent
    return False


def spoken(node):
    """What Orca 43 says of a list the focus comes to: its label (labelled-by objects that are
    not its ancestors) or else its name, its value (an editable list's text box, a selected
    child, or its own text), and its role."""
    node = fresh(node)
    labels = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for i in range(relation.getNTargets()):
                target = relation.getTarget(i)
                if not is_ancestor(target, node):
                    labels.append(target.name)
            break
    words = labels or [node.name]
    value = ""
    for child in descendants(node):
        if child.getRole() == pyatspi.ROLE_TEXT:
            value = child.queryText().getText(0, -1)
            break
    if not value:
        for holder in [node] + [node.getChildAtIndex(i) for i in range(min(node.childCount, 1))]:
            try:
                selection = holder.querySelection()
            except NotImplementedError:
                continue
            if selection.nSelectedChildren == 1:
                value = selection.getSelectedChild(0).name
                break
    if not value and "Text" in pyatspi.listInterfaces(node):
        value = node.queryText().getText(0, -1)
    return " ".join(w for w in words + [node.getRoleName(), value] if w)


def application(process, name):
    def found():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == process.pid:
                return app
        return None
    if process.poll() is not None:
        give_up(name + " ended at its start")
    return wait_for(name + " on the bus", found)


def frame_of(app, title, name):
    frame = wait_for(name + "'s window", lambda: find(app, pyatspi.ROLE_FRAME, title))
    check(name + ": the window is a frame named by its title",
          frame.getRole() == pyatspi.ROLE_FRAME and frame.name.startswith(title), frame.name)
    return frame


def focus_window(process, title):
    windows = wait_for("the X window " + title,
                       lambda: xdotool("search", "--all", "--onlyvisible", "--pid",
                                       str(process.pid), "--name", title))
    subprocess.run(["xdotool", "windowfocus", "--sync", windows[0]], timeout=15)


def focused(frame):
    def one():
        for node in descendants(frame):
            if fresh(node).getState().contains(pyatspi.STATE_FOCUSED):
                return node
        return None
    return wait_for("a focused control", one, 15)


def key(name):
    subprocess.run(["xdotool", "key", name], timeout=15)


def list_captioned(combos, caption):
    for combo in combos:
        name = fresh(combo).name
        if name == caption or name.startswith(caption + " "):
            return combo
    return None


# --- The console -------------------------------------------------------------------------

CONSOLE_CASES = {
    # language: title, lists (caption, the entry at a first start), the monitor's name
    "zh": ("MK64-D 调试软件", [("串口波特率", "300"), ("串口校验", "None"), ("串口", "COM1")],
           "通讯监视", ("串口波特率", "600")),
    "en": ("MK64-D Console", [("Port speed", "300")], "Monitor", ("Port speed", "600")),
}

for language, (title, lists, monitor, changed) in CONSOLE_CASES.items():
    tag = "console (%s)" % language
    process = start("console-" + language, [CONSOLE], program_env(language))
    app = application(process, tag)
    frame = frame_of(app, title, tag)
    focus_window(process, "V1.2")
    start_focus = focused(frame)
    check(tag + ": the focus starts on a named control", bool(start_focus.name),
          start_focus.getRoleName())
    if monitor:
        check(tag + ": the focus starts on the monitor", start_focus.name == monitor,
              start_focus.name)
    combos = [c for c in descendants(frame) if c.getRole() == pyatspi.ROLE_COMBO_BOX]
    for caption, entry in lists:
        combo = list_captioned(combos, caption)
        if not check(tag + ": the list %s is on the bus" % caption, combo is not None,
                     [c.name for c in combos]):
            continue
        text = spoken(combo)
        check(tag + ": %s is heard with its entry: %r" % (caption, text),
              caption in text and entry in text.split(), text)
    # The operator moves to the port speed and presses Down: the next entry is heard.
    caption, entry = changed
    combo = list_captioned(combos, caption)
    for _ in range(len(combos) * 10):
        if fresh(combo).getState().contains(pyatspi.STATE_FOCUSED):
            break
        before = focused(frame)
        key("Tab")
        wait_for("the focus to move on", lambda: focused(frame) != before, 15)
    check(tag + ": Tab reaches " + caption, fresh(combo).getState().contains(pyatspi.STATE_FOCUSED))
    EVENTS.clear()
    key("Down")
    wait_for("the value change of " + caption,
             lambda: any(source == combo for _, source in EVENTS), 15)
    text = spoken(combo)
    check(tag + ": after Down %s is heard with its new entry: %r" % (caption, text),
          caption in text and entry in text.split(), text)
    stop(process)

# --- The trend window --------------------------------------------------------------------

TREND_CASES = {
    # language: title, chart's name, its description's words, the table's name and headers
    "zh": ("mk64d 趋势", "趋势图", ("temp-ch1 最新 25.3 °C", "temp-ch2 最新 24.8 °C", "显示", "至"),
           "统计", ["寄存器", "最新", "最低", "最高", "平均", "失败"]),
    "en": ("mk64d trend", "Trend chart",
           ("temp-ch1 last 25.3 °C", "temp-ch2 last 24.8 °C", "shown", "to"),
           "Statistics", ["register", "last", "min", "max", "mean", "failed"]),
}

for language, (title, chart_name, words, table_name, headers) in TREND_CASES.items():
    tag = "trend window (%s)" % language
    process = start("trend-" + language, [TREND, "--port", link, "trend", "temp-ch1",
                                          "temp-ch2", "--interval", "200"],
                    program_env(language))
    app = application(process, tag)
    frame = frame_of(app, title, tag)
    chart = find(frame, pyatspi.ROLE_CHART)
    if check(tag + ": the chart is on the bus as a chart", chart is not None):
        check(tag + ": the chart's name", chart.name == chart_name, chart.name)
        # The first readings arrive within a few intervals.
        description = wait_for("the chart's latest values",
                               lambda: words[0] in fresh(chart).description
                               and fresh(chart).description, 20)
        check(tag + ": the chart's description: %r" % description,
              all(w in description for w in words), description)
    table = find(frame, pyatspi.ROLE_TABLE)
    if check(tag + ": the figures table is on the bus", table is not None):
        check(tag + ": the table's name", table.name == table_name, table.name)
        cells = table.queryTable()
        check(tag + ": the table has a row per register and six columns",
              (cells.nRows, cells.nColumns) == (2, 6), (cells.nRows, cells.nColumns))
        check(tag + ": the column headers read",
              [cells.getColumnHeader(c).name for c in range(cells.nColumns)] == headers,
              [cells.getColumnHeader(c).name for c in range(cells.nColumns)])
        check(tag + ": the cells read",
              [cells.getAccessibleAt(r, c).name for r in range(2) for c in (0, 1)] ==
              ["temp-ch1", "25.3", "temp-ch2", "24.8"],
              [cells.getAccessibleAt(r, c).name for r in range(2) for c in (0, 1)])
    focus_window(process, "mk64d")
    start_focus = focused(frame)
    check(tag + ": the focus starts on the named chart",
          start_focus.getRole() == pyatspi.ROLE_CHART and start_focus.name == chart_name,
          (start_focus.getRoleName(), start_focus.name))
    key("Tab")
    after_tab = wait_for("the focus to leave the chart",
                         lambda: (lambda n: n if n.getRole() != pyatspi.ROLE_CHART else None)(
                             focused(frame)), 15)
    check(tag + ": Tab goes from the chart to the named table",
          after_tab.getRole() == pyatspi.ROLE_TABLE and after_tab.name == table_name,
          (after_tab.getRoleName(), after_tab.name))
    stop(process)

stop_all()
print("%d passed, %d failed" % (passed, failed))
sys.exit(1 if failed else 0)
