#!/usr/bin/python3
"""Plays a person at vl40-host's page in headless Chromium, through the DevTools protocol.

    browser_driver.py CHROMIUM URL OUTDIR

Starts Chromium with its own profile folder in OUTDIR, opens URL and works the customer list:
opens it, scrolls to row 500, clicks the reference column's header twice, types "B", opens
the record of the current row, chooses T1 from the tax code pop-up, changes the name, closes
the window and answers the box that asks whether to save; then exports the chart of accounts
from the main window and reads the box that says where the file went, and draws a progress
box of its own making (the export's meter comes and goes too fast to be photographed). Saves
list.png, msgbox.png, export.png and meter.png in OUTDIR and prints what it saw, one "name<TAB>value" line each (a list's items joined by
" | "); the test compares it with the company.
Chromium is ended by its process id whatever happens. Exit status 0 when every step could
be carried out, 1 otherwise (with an "error" line).
"""
import base64
import json
import os
import signal
import subprocess
import sys
import time
import urllib.request

import websocket

LIST = '.window[data-id="1000"]'
GRID = LIST + ' .grid'
RECORD = '.window[data-id="9001"]'
POPUP = '.window[data-id="3227"]'


class Page:
    def __init__(self, ws):
        self.ws = ws
        self.next_id = 0

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(method + ": " + json.dumps(message["error"]))
                return message.get("result", {})

    def js(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, awaitPromise=True,
                           returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError("script failed: " + expression[:120] + ": " +
                               json.dumps(result["exceptionDetails"])[:400])
        return result["result"].get("value")

    def wait(self, expression, what, limit=20.0):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            value = self.js("!!(" + expression + ")")
            if value:
                return value
            time.sleep(0.05)
        raise RuntimeError("timed out waiting for " + what)

    def idle(self):
        # Waits until the page's commands are answered and drawn.
        return self.js("window.vl40Idle().then(s => s)")

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def cells(self, row_selector):
        return self.js("(() => { const r = document.querySelector(%s);"
                       " return r ? [...r.children].map(c => c.textContent) : null; })()"
                       % json.dumps(row_selector))


def start_chromium(chromium, profile):
    args = [chromium, "--headless=new", "--disable-gpu", "--no-first-run",
            "--no-default-browser-check", "--disable-extensions", "--disable-background-networking",
            "--disable-sync", "--mute-audio", "--remote-debugging-address=127.0.0.1",
            "--remote-debugging-port=0", "--user-data-dir=" + profile,
            # Containers often give /dev/shm only a few megabytes: shared memory goes to /tmp.
            "--disable-dev-shm-usage",
            "--window-size=1280,860", "about:blank"]
    if os.geteuid() == 0:
        args.insert(1, "--no-sandbox")  # Chromium's sandbox refuses to run as root
    port_file = os.path.join(profile, "DevToolsActivePort")
    if os.path.exists(port_file):
        os.remove(port_file)  # a port of an earlier run
    log = open(os.path.join(profile, "..", "chromium.log"), "wb")
    process = subprocess.Popen(args, stdout=log, stderr=log, start_new_session=True)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if os.path.exists(port_file):
            lines = open(port_file).read().split("\n")
            if len(lines) >= 2 and lines[0].strip():
                return process, int(lines[0])
        if process.poll() is not None:
            raise RuntimeError("chromium ended at start with status %d" % process.returncode)
        time.sleep(0.05)
    raise RuntimeError("chromium did not open its DevTools port")


def play(page, url, out, seen):
    page.call("Page.enable")
    page.call("Runtime.enable")
    page.call("Page.navigate", url=url)
    page.wait("document.querySelector('.window[data-id=\"9000\"]')", "the main window")

    # The customer list.
    page.js("[...document.querySelectorAll('.window[data-id=\"9000\"] button')]"
            ".find(b => b.textContent === 'Customers').click()")
    page.wait("document.querySelector('%s .row')" % GRID, "the customer list's rows")
    state = page.idle()
    list_window = [w for w in state["windows"] if w["id"] == 1000][0]
    grid = [c for c in list_window["controls"] if c["kind"] == "grid"][0]["grid"]
    seen["rowCount"] = grid["rowCount"]
    seen["columns"] = [c["title"] for c in grid["columns"]]
    seen["handle"] = list_window["handle"]

    # Scrolled to row 500 (index 499) as the person drags the scroll bar.
    page.js("document.querySelector('%s .body').scrollTop = 499 * 18" % GRID)
    page.wait("document.querySelector('%s .row[data-row=\"499\"]')" % GRID, "row 500")
    page.idle()
    seen["row500"] = page.cells('%s .row[data-row="499"]' % GRID)
    seen["rowsDrawn"] = page.js("document.querySelectorAll('%s .row').length" % GRID)
    page.screenshot(os.path.join(out, "list.png"))

    # The reference column's header: the order is reversed.
    page.js("document.querySelector('%s .head div[data-column=\"0\"]').click()" % GRID)
    page.idle()
    page.js("document.querySelector('%s .body').scrollTop = 0" % GRID)
    page.wait("document.querySelector('%s .row[data-row=\"0\"]')" % GRID, "the first row")
    page.idle()
    seen["reversedFirst"] = page.cells('%s .row[data-row="0"]' % GRID)
    seen["reversedHeader"] = page.js("document.querySelector('%s .head div[data-column=\"0\"]')"
                                     ".textContent" % GRID)
    # Again: the standard order.
    page.js("document.querySelector('%s .head div[data-column=\"0\"]').click()" % GRID)
    page.idle()
    seen["standardFirst"] = page.cells('%s .row[data-row="0"]' % GRID)

    # A row far down is made current, then "B" is typed into the grid.
    page.js("document.querySelector('%s .body').scrollTop = 499 * 18" % GRID)
    page.wait("document.querySelector('%s .row[data-row=\"499\"]')" % GRID, "row 500 again")
    page.idle()
    page.js("document.querySelector('%s .row[data-row=\"499\"]').click()" % GRID)
    page.idle()
    page.js("document.querySelector('%s').focus()" % GRID)
    page.call("Input.dispatchKeyEvent", type="keyDown", key="B", code="KeyB", text="B",
              windowsVirtualKeyCode=66)
    page.call("Input.dispatchKeyEvent", type="keyUp", key="B", code="KeyB",
              windowsVirtualKeyCode=66)
    page.wait("document.querySelector('%s .row.current')" % GRID, "the current row in view")
    state = page.idle()
    grid = [c for w in state["windows"] if w["id"] == 1000 for c in w["controls"]
            if c["kind"] == "grid"][0]["grid"]
    seen["currentAfterB"] = grid["current"]
    seen["currentCells"] = page.cells('%s .row.current' % GRID)

    # The current row's record window.
    page.js("document.querySelector('%s .row.current').dispatchEvent("
            "new MouseEvent('dblclick', {bubbles: true}))" % GRID)
    page.wait("document.querySelector('%s')" % RECORD, "the record window")
    page.idle()
    seen["recordCaption"] = page.js("document.querySelector('%s .title').firstChild.textContent"
                                    % RECORD)
    seen["taxCodeLoaded"] = page.js("document.querySelector('%s input[data-control=\"9203\"]')"
                                    ".value" % RECORD)
    # The tax code pop-up under its field: T1 is chosen.
    page.js("document.querySelector('%s button[data-control=\"9204\"]').click()" % RECORD)
    page.wait("document.querySelector('%s .row')" % POPUP, "the tax code pop-up")
    page.idle()
    seen["popupRows"] = page.js("[...document.querySelectorAll('%s .row')].slice(0, 3)"
                                ".map(r => r.firstChild.textContent)" % POPUP)
    page.js("[...document.querySelectorAll('%s .row')].find(r => r.firstChild.textContent"
            " === 'T1').click()" % POPUP)
    page.idle()
    page.js("document.querySelector('%s button[data-control=\"1\"]').click()" % POPUP)
    page.wait("!document.querySelector('%s')" % POPUP, "the pop-up to close")
    page.idle()
    seen["taxCode"] = page.js("document.querySelector('%s input[data-control=\"9203\"]').value"
                              % RECORD)

    # A new name, then Close: the box asks whether to save.
    page.js("(() => { const e = document.querySelector('%s input[data-control=\"9202\"]');"
            " e.value = 'Blank Canvas Trading'; e.dispatchEvent(new Event('change')); })()"
            % RECORD)
    page.idle()
    page.js("document.querySelector('%s button[data-control=\"2\"]').click()" % RECORD)
    page.wait("document.querySelector('.msgbox')", "the message box")
    page.idle()
    seen["boxText"] = page.js("document.querySelector('.msgbox .text').firstChild.textContent")
    seen["boxButtons"] = page.js("[...document.querySelectorAll('.msgbox button')]"
                                 ".map(b => b.textContent)")
    page.screenshot(os.path.join(out, "msgbox.png"))
    page.js("[...document.querySelectorAll('.msgbox button')].find(b => b.textContent"
            " === 'Yes').click()")
    # Saved: the window closes (a box here would be an error).
    page.wait("document.querySelector('.msgbox') || !document.querySelector('%s')" % RECORD,
              "a box or the record window to close")
    page.idle()
    seen["nextBox"] = page.js("(document.querySelector('.msgbox .text') || {}).firstChild"
                              "?.textContent || ''")
    page.js("document.querySelector('.msgbox button')?.click()")
    page.wait("!document.querySelector('%s')" % RECORD, "the record window to close")
    page.idle()
    seen["rowAfterChange"] = page.cells('%s .row[data-row="%d"]' % (GRID, seen["currentAfterB"]))

    # The chart of accounts export: its meter is polled while it runs, then a box says
    # where the file went.
    page.js("[...document.querySelectorAll('.window[data-id=\"9000\"] button')]"
            ".find(b => b.textContent === 'Export chart of accounts').click()")
    page.wait("document.querySelector('.msgbox')", "the export's box")
    page.idle()
    seen["exportBox"] = page.js("document.querySelector('.msgbox .text').firstChild.textContent")
    seen["metersAfterExport"] = page.js("document.querySelectorAll('#meters .meter').length")
    page.screenshot(os.path.join(out, "export.png"))
    page.js("document.querySelector('.msgbox button').click()")
    page.wait("!document.querySelector('.msgbox')", "the export's box to close")
    state = page.idle()

    # A progress box as the page draws a meter at 25 of 50 (given here, not by the host).
    page.js("window.vl40DrawMeters([{handle: 1, parent: %d, title: 'Export chart of accounts',"
            " text: 'Building Horalog chart of accounts file', low: 0, total: 50,"
            " position: 25}])" % state["main"])
    seen["meterFill"] = page.js("document.querySelector('#meters .meter .fill').style.width")
    seen["meterText"] = page.js("document.querySelector('#meters .meter .text').textContent")
    seen["meterCount"] = page.js("document.querySelector('#meters .meter .count').textContent")
    page.screenshot(os.path.join(out, "meter.png"))
    page.js("window.vl40DrawMeters([])")
    seen["faultCount"] = state["faultCount"]
    seen["faults"] = state["faults"]


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    chromium, url, out = sys.argv[1:]
    profile = os.path.join(out, "chromium-profile")
    os.makedirs(profile, exist_ok=True)
    seen = {}
    process = None
    status = 0
    try:
        process, port = start_chromium(chromium, profile)
        targets = json.loads(urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port,
                                                    timeout=10).read())
        target = [t for t in targets if t.get("type") == "page"][0]
        ws = websocket.create_connection(target["webSocketDebuggerUrl"], timeout=30,
                                         suppress_origin=True)
        page = Page(ws)
        try:
            play(page, url, out, seen)
        except Exception:
            # What the page showed when a step failed, for the test's message.
            try:
                page.screenshot(os.path.join(out, "failed.png"))
                seen["statusLine"] = page.js("document.getElementById('status').textContent")
                seen["boxShown"] = page.js("(document.querySelector('.msgbox .text') || {})"
                                           ".textContent || ''")
            except Exception:
                pass
            raise
        finally:
            ws.close()
    except Exception as e:  # reported in the JSON, for the test's message
        seen["error"] = str(e)
        status = 1
    finally:
        if process is not None:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()
    for name, value in seen.items():
        if isinstance(value, list):
            value = " | ".join(str(item) for item in value)
        print("%s\t%s" % (name, value))
    return status


if __name__ == "__main__":
    sys.exit(main())
