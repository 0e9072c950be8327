#!/usr/bin/env python3
"""The line's page in a real browser: headless Chromium, driven over its DevTools pipe, loads the
page from `brisca --serve` on a store with two stations; their names and states must be on the
page, and a state that one of them takes while the page is open must appear within five seconds.

Usage: browser_test.py BRISCA [SCREENSHOT.png]
"""
import base64
import json
import os
import re
import subprocess
import sys
import tempfile
import time

CHANGE_SECONDS = 5
WAIT_SECONDS = 30
CHROMIUM = ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--remote-debugging-pipe", "--window-size=1920,1080", "--hide-scrollbars"]


class Browser:
    """Chromium with DevTools on fds 3 (commands) and 4 (answers), NUL-separated JSON."""

    def __init__(self, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        # The child's fds 3 and 4 are the pipe's ends (moved out of the way first, as either may be 3 or 4).
        def child_fds():
            reading, writing = os.dup(to_browser_r), os.dup(from_browser_w)
            os.dup2(reading, 3)
            os.dup2(writing, 4)
        self.process = subprocess.Popen(CHROMIUM + ["--user-data-dir=" + profile, "about:blank"],
                                        preexec_fn=child_fds, close_fds=False,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.next_id = 0
        self.buffer = b""
        self.session = None

    def call(self, method, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if self.session and not method.startswith("Target."):
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in self.buffer:
                chunk = os.read(self.from_browser, 1 << 16)
                if not chunk:
                    raise RuntimeError("the browser ended")
                self.buffer += chunk
            line, self.buffer = self.buffer.split(b"\0", 1)
            answer = json.loads(line)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(method + ": " + json.dumps(answer["error"]))
                return answer["result"]

    def open(self, url):
        target = self.call("Target.createTarget", url=url)["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]

    def evaluate(self, expression):
        return self.call("Runtime.evaluate", expression=expression, returnByValue=True)["result"].get("value")

    def close(self):
        self.process.kill()
        self.process.wait()


def tiles(browser):
    """Each station tile's name and state as the page shows them."""
    return browser.evaluate(
        "JSON.stringify([...document.querySelectorAll('.tile')].map(t => [t.dataset.station, "
        "t.querySelector('.state').textContent, t.textContent]))") or "[]"


def wait_for(browser, test, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        shown = json.loads(tiles(browser))
        if test(shown):
            return shown
        time.sleep(0.1)
    return json.loads(tiles(browser))


def main():
    brisca = sys.argv[1]
    screenshot = sys.argv[2] if len(sys.argv) > 2 else None
    work = tempfile.mkdtemp()
    env = {k: v for k, v in os.environ.items()
           if k not in ("BRISCA_DB", "BRISCA_WEB_TOKEN", "DISPLAY", "WAYLAND_DISPLAY")}
    env.update(XDG_DATA_HOME=os.path.join(work, "data"), BRISCA_HEARTBEAT_SECONDS="1")
    db = os.path.join(work, "results.sqlite")
    good = os.path.join(work, "good.txt")
    lockup = os.path.join(work, "lockup.txt")
    with open(good, "w") as f:
        f.write("timing instant\nboard 0 reference\nboard 1 test\n")
    with open(lockup, "w") as f:
        # The reference board's stream reads hang: the run waits for the lock-up limit.
        f.write("timing instant\nboard 0 reference\nboard 1 test\nlockup 0 DIO_StreamFrame\n")

    def station(name, scenario, *arguments, wait=True):
        process = subprocess.Popen([brisca, "--run", "--quiet", "--db", db] + list(arguments),
                                   # Stations of a line each on a PC of its own: a lock each.
                                   env=dict(env, BRISCA_STATION=name, TOLVEX_SIM=scenario,
                                            BRISCA_STATION_LOCK=os.path.join(work, name + ".lock")),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if wait:
            process.wait(WAIT_SECONDS)
        return process

    station("line-a", good, "--serial", "SN-1")
    station("line-b", good, "--serial", "SN-2")
    server = subprocess.Popen([brisca, "--serve", "--listen", "127.0.0.1:0", "--db", db], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    browser = Browser(os.path.join(work, "profile"))
    running = None
    failed = []
    try:
        url = re.search(r"http://\S+", server.stdout.readline()).group(0)
        browser.open(url)
        shown = wait_for(browser, lambda s: len(s) == 2, WAIT_SECONDS)
        if sorted((name, state) for name, state, _ in shown) != [("line-a", "stopped"), ("line-b", "stopped")]:
            failed.append("the two stations and their states are not on the page: %r" % shown)
        else:
            print("ok: both stations and their states are on the page")

        running = station("line-a", lockup, "--serial", "SN-7", wait=False)
        # The state is in the store when --stations says so; from then on the page has five seconds.
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            out = subprocess.run([brisca, "--stations", "--format", "json", "--db", db], env=env,
                                 capture_output=True, text=True).stdout
            rows = {row["name"]: row for row in json.loads(out or "[]")}
            if rows.get("line-a", {}).get("state") == "testing" or rows.get("line-a", {}).get("state") == "lock-up wait":
                break
            time.sleep(0.05)
        changed = time.monotonic()
        shown = wait_for(browser, lambda s: any(n == "line-a" and st in ("testing", "lock-up wait") and "SN-7" in text
                                                 for n, st, text in s), CHANGE_SECONDS)
        took = time.monotonic() - changed
        if not any(n == "line-a" and st in ("testing", "lock-up wait") for n, st, _ in shown) or took > CHANGE_SECONDS:
            failed.append("line-a's run did not appear within %d s: %r" % (CHANGE_SECONDS, shown))
        else:
            print("ok: line-a's run appeared on the open page %.1f s after it was stored" % took)

        if screenshot:
            station("line-c", good, "--repeat", "3")
            wait_for(browser, lambda s: any(st == "lock-up wait" for _, st, _ in s) and len(s) == 3, WAIT_SECONDS)
            time.sleep(2.5)
            data = browser.call("Page.captureScreenshot", format="png")["data"]
            with open(screenshot, "wb") as f:
                f.write(base64.b64decode(data))
            print("screenshot: " + screenshot)
    finally:
        if running:
            running.kill()
            running.wait()
        browser.close()
        server.terminate()
        server.wait(WAIT_SECONDS)
        subprocess.run(["rm", "-rf", work])
    for failure in failed:
        print("FAILED: " + failure)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
