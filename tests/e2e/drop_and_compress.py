#!/usr/bin/python3
# Drops a folder onto the real Tarvelo window under Xvfb through XDND, runs the batch by clicks and checks the outcome.
"""End-to-end run of Tarvelo as a person would do it, in a virtual X display without a window manager.

A second program, the drag source, drags the folder onto Tarvelo's window through the X server's XDND protocol;
xdotool moves and presses the pointer and finds windows by their titles. Screenshots and the programs' logs
are kept in the artefacts folder.
"""

import argparse
import itertools
import os
import queue
import random
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

WAIT_SECONDS = 60.0
SCREEN_SIZE = "1600x900x24"

# Tarvelo's client area and points in it; without a window manager the window has no frame around it.
WINDOW_SIZE = (985, 366)
GRID_POINT = (1 + 415, 1 + 171)
START_BUTTON_POINT = (834 + 75, 1 + 220)  # 圧縮実行
EXIT_BUTTON_POINT = (834 + 75, 1 + 322)  # 終　了

# What exit writes when it found no settings file: preset ebook, 4 threads, delete-source ticked.
DEFAULT_SETTINGS = b"[COMP]\r\nCNT=1\r\n\r\n[THREAD]\r\nCNT=1\r\n\r\n[DELL]\r\nCHK=ON\r\n"

# A Japanese name with a space: the dropped path travels percent-encoded in text/uri-list.
DROPPED_FOLDER = "スキャン 2024"
IMAGE_PDFS = {"見積書.pdf": 1, "資料/report.pdf": 2}  # relative path: pages
TINY_PDF = "tiny.pdf"
OTHER_FILE = "notes.txt"

REQUIRED_TOOLS = ("Xvfb", "xdotool", "import", "gs", "qpdf")


class Failure(Exception):
    """A check or a wait that failed; its text is the whole report."""


def wait_for(description, probe, seconds=WAIT_SECONDS, interval=0.1):
    """Polls probe until it returns something true, and returns that."""
    deadline = time.monotonic() + seconds
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise Failure(f"gave up after {seconds:.0f} s waiting for {description}")
        time.sleep(interval)


class Steps:
    """Prints each step with the seconds since the start, so a failure's log shows how far the run came."""

    def __init__(self):
        self.start = time.monotonic()

    def done(self, text):
        print(f"{time.monotonic() - self.start:6.1f} s  {text}", flush=True)


class Processes:
    """Started programs with their logs; every one is ended when the run ends, however it ends."""

    def __init__(self, log_folder):
        self.log_folder = log_folder
        self.started = []

    def start(self, name, argv, env, stdout=None, pass_fds=()):
        log = open(self.log_folder / f"{name}.log", "wb")
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=stdout or log, stderr=log,
                                   pass_fds=pass_fds)
        self.started.append((process, log))
        return process

    def end_all(self):
        for process, log in reversed(self.started):
            end(process)
            log.close()


def end(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def start_display(processes, size=SCREEN_SIZE):
    """Starts Xvfb on a display number that it picks itself, and returns the display's name."""
    read_end, write_end = os.pipe()
    try:
        processes.start("xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size,
                                 "-nolisten", "tcp"], env=os.environ.copy(), pass_fds=(write_end,))
    finally:
        os.close(write_end)
    with os.fdopen(read_end, "rb") as pipe:
        ready, _, _ = select.select([pipe], [], [], WAIT_SECONDS)
        number = pipe.readline().strip() if ready else b""
    if not number:
        raise Failure("Xvfb reported no display number (see xvfb.log)")
    return ":" + number.decode()


class Screen:
    """The X display as a person meets it: windows found by title, a pointer, and pictures of windows."""

    def __init__(self, env):
        self.env = env

    def run(self, *argv):
        result = subprocess.run(argv, env=self.env, capture_output=True, timeout=WAIT_SECONDS)
        if result.returncode != 0:
            raise Failure(f"{' '.join(map(str, argv))} failed: {result.stderr.decode(errors='replace').strip()}")
        return result.stdout

    def find_window(self, title_pattern):
        # xdotool exits with 1 when nothing matches; that is an answer here, not an error.
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title_pattern],
                                env=self.env, capture_output=True, text=True, timeout=WAIT_SECONDS)
        found = result.stdout.split()
        return found[0] if found else None

    def wait_for_window(self, title_pattern, description):
        return wait_for(description, lambda: self.find_window(title_pattern), interval=0.2)

    def title(self, window):
        return self.run("xdotool", "getwindowname", window).decode().strip()

    def geometry(self, window):
        lines = self.run("xdotool", "getwindowgeometry", "--shell", window).decode().split()
        values = dict(line.split("=", 1) for line in lines)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def point_in(self, window, client_point):
        x, y, _, _ = self.geometry(window)
        return x + client_point[0], y + client_point[1]

    def move_pointer(self, x, y):
        self.run("xdotool", "mousemove", "--sync", str(x), str(y))

    def click(self, window, client_point):
        self.move_pointer(*self.point_in(window, client_point))
        self.run("xdotool", "click", "1")

    def capture(self, window):
        """The window's pixels in a format without time stamps, so equal pictures compare equal."""
        return self.run("import", "-window", window, "ppm:-")

    def settled_capture(self, window, description, unlike=None):
        """The window's picture once two captures in a row agree (and differ from unlike, when given)."""
        previous = None

        def settled():
            nonlocal previous
            current = self.capture(window)
            agreed = current == previous and current != unlike
            previous = current
            return current if agreed else None

        return wait_for(description, settled, interval=0.2)

    def save(self, window, path):
        self.run("import", "-window", window, str(path))


class LineReader:
    """The lines that a program prints, read in the background so that waiting for one can time out."""

    def __init__(self, stream):
        self.lines = queue.Queue()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.lines.put(line.decode(errors="replace").strip())
        self.lines.put(None)

    def expect(self, wanted, description, while_waiting=lambda: None, refusal=None):
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=0.5)
            except queue.Empty:
                while_waiting()
                continue
            if line == wanted:
                return
            if line is None or line == refusal:
                raise Failure(f"the drag source said {line!r} while waiting for {description} (see dragsource.log)")
        raise Failure(f"gave up after {WAIT_SECONDS:.0f} s waiting for {description}")


def drag_and_drop(screen, source_window, source_lines, target_point):
    """Presses on the drag source, moves to the target in steps as a hand would, and lets go there."""
    x, y, width, height = screen.geometry(source_window)
    start = (x + width // 2, y + height // 2)
    screen.move_pointer(*start)
    screen.run("xdotool", "mousedown", "1")
    source_lines.expect("dragging", "the drag to start")
    steps = 12
    for step in range(1, steps + 1):
        screen.run("xdotool", "mousemove", *(str(a + (b - a) * step // steps) for a, b in zip(start, target_point)))
        time.sleep(0.03)
    # A position sent while the source still waits for the answer to the last one is not sent again,
    # so the pointer trembles a little, as a hand does, until the target has said yes.
    offsets = itertools.cycle((1, 0))

    def tremble():
        screen.run("xdotool", "mousemove", str(target_point[0] + next(offsets)), str(target_point[1]))

    source_lines.expect("accepted", "the window to accept the drag", while_waiting=tremble)
    screen.run("xdotool", "mouseup", "1")
    source_lines.expect("dropped", "the drop to finish", refusal="not dropped")


def tiny_pdf():
    """A one-page PDF of a few hundred bytes: anything Ghostscript writes from it is larger."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>"]
    drawing = b"0 0 1 rg 50 50 100 100 re f"
    objects.append(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(drawing), drawing))
    pdf = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(pdf))
        pdf += b"%d 0 obj\n%s\nendobj\n" % (number, body)
    xref = len(pdf)
    pdf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    pdf += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    pdf += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return pdf


def image_pdf_postscript(pages, seed):
    """Pages with a grainy colour gradient, 600 px drawn 2 inches wide: 300 dpi, which ebook brings down to 150."""
    side = 600
    grain = random.Random(seed)
    program = []
    for _ in range(pages):
        program.append(f"gsave 72 400 translate 144 144 scale {side} {side} 8 [{side} 0 0 -{side} 0 {side}] "
                       "currentfile /ASCIIHexDecode filter false 3 colorimage\n")
        pixels = bytearray()
        for y in range(side):
            gradient = (channel for x in range(side)
                        for channel in (x * 224 // side, y * 224 // side, (x + y) * 112 // side))
            pixels += bytes(value + (noise & 31) for value, noise in zip(gradient, grain.randbytes(side * 3)))
        program.append(pixels.hex() + ">\ngrestore showpage\n")
    return "".join(program)


def make_image_pdf(path, pages, seed):
    postscript = path.with_suffix(".ps")
    postscript.write_text(image_pdf_postscript(pages, seed))
    subprocess.run(["gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite",
                    f"-sOutputFile={path}", str(postscript)], check=True, timeout=WAIT_SECONDS)
    postscript.unlink()


def make_dropped_folder(folder):
    """The folder a person would drop, with a PDF in a subfolder, one that cannot shrink and one that is no PDF."""
    for seed, (relative, pages) in enumerate(IMAGE_PDFS.items()):
        path = folder / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        make_image_pdf(path, pages, seed)
    (folder / TINY_PDF).write_bytes(tiny_pdf())
    (folder / OTHER_FILE).write_text("not a PDF\n")


def files_under(folder):
    """Every file below folder, hidden ones included, by relative path with its bytes."""
    return {path.relative_to(folder).as_posix(): path.read_bytes()
            for path in sorted(folder.rglob("*")) if path.is_file()}


def page_count(path):
    result = subprocess.run(["qpdf", "--show-npages", str(path)], capture_output=True, text=True)
    return int(result.stdout) if result.returncode == 0 else None


def check_results(folder, before, settings_file):
    """Every problem with the files and the settings after the batch (settings_file None: not checked), as readable lines."""
    problems = []
    after = files_under(folder)
    if set(after) != set(before):
        problems.append(f"the files differ from the dropped ones: appeared {sorted(set(after) - set(before))}, "
                        f"vanished {sorted(set(before) - set(after))}")
    for relative, pages in IMAGE_PDFS.items():
        if relative not in after:
            continue
        path = folder / relative
        if len(after[relative]) >= len(before[relative]):
            problems.append(f"{relative} did not shrink: {len(before[relative])} -> {len(after[relative])} bytes")
        check = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
        if check.returncode != 0:
            problems.append(f"{relative} fails qpdf --check: {check.stdout.strip()} {check.stderr.strip()}")
        found_pages = page_count(path)
        if found_pages != pages:
            problems.append(f"{relative} has {found_pages} pages instead of {pages}")
    for relative in (TINY_PDF, OTHER_FILE):
        if after.get(relative) != before[relative]:
            problems.append(f"{relative} was changed; it should be kept as it was")
    if settings_file is not None:
        if not settings_file.is_file():
            problems.append(f"exit wrote no settings file at {settings_file}")
        elif settings_file.read_bytes() != DEFAULT_SETTINGS:
            problems.append(f"config.ini holds {settings_file.read_bytes()!r} instead of {DEFAULT_SETTINGS!r}")
    return problems


def run(tarvelo, drag_source, artefacts, sandbox):
    steps = Steps()
    processes = Processes(artefacts)
    try:
        display = start_display(processes)
        steps.done(f"Xvfb ready on {display}")

        folder = sandbox / DROPPED_FOLDER
        make_dropped_folder(folder)
        before = files_under(folder)
        steps.done(f"made {len(before)} files in {folder}")

        home = sandbox / "home"
        runtime = sandbox / "runtime"
        runtime.mkdir(mode=0o700)
        env = dict(os.environ, DISPLAY=display, HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                   XDG_RUNTIME_DIR=str(runtime), LC_ALL="C.UTF-8")
        env.pop("QT_QPA_PLATFORM", None)  # the test runner's offscreen default would hide the window
        screen = Screen(env)

        app = processes.start("tarvelo", [tarvelo], env)
        window = screen.wait_for_window("^Tarvelo$", "Tarvelo's window")
        geometry = screen.geometry(window)
        # A start-up warning is titled Tarvelo too; only the main window has this size.
        if geometry[2:] != WINDOW_SIZE:
            screen.save(window, artefacts / "unexpected-window.png")
            raise Failure(f"the window titled Tarvelo is {geometry[2]}x{geometry[3]}, not the main window "
                          "(see unexpected-window.png)")
        before_drop = screen.settled_capture(window, "Tarvelo's window to finish drawing")
        steps.done(f"Tarvelo's window {window} at {geometry}")

        source = processes.start("dragsource", [drag_source, str(folder)], env, stdout=subprocess.PIPE)
        source_lines = LineReader(source.stdout)
        source_window = screen.wait_for_window("^drag source$", "the drag source's window")
        drag_and_drop(screen, source_window, source_lines, screen.point_in(window, GRID_POINT))
        # The target fetches the dropped data from the source, so the source may go only once the list shows.
        screen.settled_capture(window, "the dropped files to show in the window", unlike=before_drop)
        screen.save(window, artefacts / "after-drop.png")
        end(source)
        steps.done("dropped the folder through XDND; after-drop.png")

        screen.click(window, START_BUTTON_POINT)
        message = screen.wait_for_window("^(情報|警告)$", "the completion message after clicking 圧縮実行")
        screen.save(message, artefacts / "completion-message.png")
        title = screen.title(message)
        steps.done(f"batch done, message titled {title}; completion-message.png")
        if title != "情報":
            raise Failure(f"the completion message is titled {title}: some file failed (see completion-message.png)")

        screen.run("xdotool", "windowfocus", "--sync", message, "key", "Return")
        wait_for("the completion message to close", lambda: screen.find_window("^(情報|警告)$") is None)
        screen.settled_capture(window, "the window to settle after the message closed")
        screen.save(window, artefacts / "after-batch.png")
        steps.done("answered the message; after-batch.png")

        screen.click(window, EXIT_BUTTON_POINT)
        wait_for("Tarvelo to exit after clicking 終　了", lambda: app.poll() is not None)
        if app.returncode != 0:
            raise Failure(f"Tarvelo exited with {app.returncode} (see tarvelo.log)")
        steps.done("exited through 終　了")
    finally:
        processes.end_all()

    problems = check_results(folder, before, home / ".config" / "tarvelo" / "config.ini")
    if problems:
        raise Failure("\n".join(problems))
    steps.done("files and config.ini as expected")


def ready_to_run(required_tools, artefacts):
    """False, after saying which, when a tool is missing; otherwise an empty artefacts folder is made."""
    missing = [tool for tool in required_tools if shutil.which(tool) is None]
    if missing:
        print(f"FAIL: missing tools {missing}; the setup scripts install them", file=sys.stderr)
        return False
    shutil.rmtree(artefacts, ignore_errors=True)
    artefacts.mkdir(parents=True)
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tarvelo", required=True, help="the program under test")
    parser.add_argument("--drag-source", required=True, help="the tarvelo_dragsource program")
    parser.add_argument("--artefacts", required=True, type=Path, help="folder for screenshots and logs")
    arguments = parser.parse_args()

    if not ready_to_run(REQUIRED_TOOLS, arguments.artefacts):
        return 1
    with tempfile.TemporaryDirectory(prefix="tarvelo-e2e-") as sandbox:
        try:
            run(arguments.tarvelo, arguments.drag_source, arguments.artefacts, Path(sandbox))
        except Failure as failure:
            print(f"FAIL: {failure}\nScreenshots and logs: {arguments.artefacts}", file=sys.stderr)
            return 1
    print(f"PASS; screenshots and logs in {arguments.artefacts}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
