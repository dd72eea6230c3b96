#!/usr/bin/python3
# The Windows build under Wine: the command line on real PDFs, the window with a folder from its
# command line, and the installer with its uninstaller.
"""End-to-end runs of the cross-built Windows program under Wine, with the cross-built Ghostscript.

1. `tarvelo.com --batch --json` on a folder with a Japanese name and a space: the image PDFs are replaced by
   smaller ones with the same pages, the one that cannot shrink is kept, and no config.ini appears.
2. `tarvelo.exe FOLDER` in a virtual X display: the window opens at its size with its title and the folder
   listed; 圧縮実行 compresses it and 終　了 writes config.ini beside the executable. Then at 144 and 192
   dpi (Windows' 150% and 200%): the whole window scales, and its pictures are kept for the guide.
3. The installer with /S: Explorer's entries are written ("Open with" for PDF files, "Tarvelo で圧縮" on
   folders) and the default PDF application is left as it was; the installed program runs --batch, and
   the uninstaller removes every file it installed and its registry entries, still leaving the default
   as it was.
"""

import argparse
import contextlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from drop_and_compress import (DEFAULT_SETTINGS, DROPPED_FOLDER, EXIT_BUTTON_POINT, IMAGE_PDFS, OTHER_FILE,
                               SCREEN_SIZE, START_BUTTON_POINT, TINY_PDF, WINDOW_SIZE, Failure, Processes, Screen, Steps,
                               check_results, end, files_under, make_dropped_folder, ready_to_run, start_display,
                               wait_for)

BATCH_SECONDS = 300  # Ghostscript under Wine on a loaded machine; a limit against hanging, not a measure
EXIT_SECONDS = 30  # from the window's closing to its process's end
REQUIRED_TOOLS = ("wine", "winepath", "Xvfb", "xdotool", "import", "gs", "qpdf")
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvelo"
PDF_KEY = r"HKCU\Software\Classes\.pdf"
APPLICATION_KEY = r"HKCU\Software\Classes\Applications\tarvelo.exe"
FOLDER_VERB_KEY = r"HKCU\Software\Classes\Directory\shell\Tarvelo"
# Explorer's entries, each with a value that must name the installed program, or be there at all.
EXPLORER_ENTRIES = (
    (APPLICATION_KEY + r"\shell\open\command", "tarvelo.exe"),
    (APPLICATION_KEY + r"\SupportedTypes", ".pdf"),
    (PDF_KEY + r"\OpenWithList\tarvelo.exe", ""),
    (FOLDER_VERB_KEY + r"\command", "tarvelo.exe"),
)
OTHER_VIEWER = "OtherViewer.Document"  # the default PDF application the person chose before
DESKTOP_KEY = r"HKCU\Control Panel\Desktop"
HIGH_DPI = (144, 192)
LARGE_SCREEN_SIZE = "2400x1200x24"  # room for the window at 200%


class Wine:
    """Programs of the Windows build started under Wine, in a prefix of the run's own."""

    def __init__(self, prefix, display=None):
        # winemenubuilder would turn the installer's shortcut and file types into menu entries and
        # associations of this machine's own desktop, outside the prefix.
        self.env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d", LC_ALL="C.UTF-8")
        self.env.pop("QT_QPA_PLATFORM", None)  # the test runner's offscreen default would hide the window
        if display:
            self.env["DISPLAY"] = display
        else:
            self.env.pop("DISPLAY", None)

    def path(self, unix_path):
        return self.run_tool("winepath", "-w", str(unix_path))

    def unix_path(self, windows_path):
        return Path(self.run_tool("winepath", "-u", windows_path))

    def run_tool(self, *argv):
        return self.run(*argv).stdout.decode().strip()

    def run(self, *argv, debug="-all"):
        # Output goes through files: Wine's own background processes inherit a pipe and would hold it
        # open long after the program ended.
        with tempfile.TemporaryFile() as stdout, tempfile.TemporaryFile() as stderr:
            try:
                ended = subprocess.run(["wine", *map(str, argv)], env=dict(self.env, WINEDEBUG=debug), stdout=stdout,
                                       stderr=stderr, timeout=BATCH_SECONDS)
            except subprocess.TimeoutExpired:
                raise Failure(f"{Path(str(argv[0])).name} had not ended after {BATCH_SECONDS} s")
            stdout.seek(0)
            stderr.seek(0)
            return subprocess.CompletedProcess(ended.args, ended.returncode, stdout.read(), stderr.read())

    def restart(self):
        """Ends Wine's background processes, so the next program brings up a desktop on the current display."""
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True, timeout=BATCH_SECONDS)

    def registry_has(self, key):
        return self.run("reg", "query", key).returncode == 0

    def registry_text(self, key):
        return self.run("reg", "query", key).stdout.decode(errors="replace")

    def default_value(self, key):
        """The key's default value, or None."""
        lines = self.run("reg", "query", key, "/ve").stdout.decode(errors="replace").splitlines()
        values = [line.split("REG_SZ", 1)[1].strip() for line in lines if "REG_SZ" in line]
        return values[0] if values else None


def check_batch_results(folder, before, lines):
    """Every problem with the files and the --batch report, as readable lines."""
    problems = check_results(folder, before, settings_file=None)
    outcomes = {}
    for line in lines:
        result = json.loads(line)
        outcomes[result["path"].rsplit("\\", 1)[-1]] = (result["outcome"], result["reason"])
    expected = {Path(relative).name: ("replaced", None) for relative in IMAGE_PDFS}
    expected[TINY_PDF] = ("kept", "not-smaller")
    for name, outcome in expected.items():
        if outcomes.get(name) != outcome:
            problems.append(f"{name}: outcome {outcomes.get(name)}, not {outcome}")
    return problems


def run_batch(wine, program, folder, steps, what):
    make_dropped_folder(folder)
    before = files_under(folder)
    batch = wine.run(program, "--batch", "--json", wine.path(folder))
    steps.done(f"{what}: --batch exited with {batch.returncode}")
    lines = batch.stdout.decode(errors="replace").splitlines()
    problems = check_batch_results(folder, before, lines)
    if problems:
        raise Failure(f"{what}:\n" + "\n".join(problems) + "\n--batch printed:\n" + "\n".join(lines)
                      + batch.stderr.decode(errors="replace"))


def check_command_line(wine, portable, sandbox, steps):
    program = sandbox / "command-line"
    shutil.copytree(portable, program)
    run_batch(wine, program / "tarvelo.com", sandbox / "batch" / DROPPED_FOLDER, steps, "the command line")
    if (program / "config.ini").exists():
        raise Failure("--batch wrote config.ini")


@contextlib.contextmanager
def display_for(wine, artefacts, size=SCREEN_SIZE):
    """A virtual X display for Wine's programs, and the processes started on it, ended afterwards."""
    processes = Processes(artefacts)
    try:
        wine.env["DISPLAY"] = start_display(processes, size)
        wine.restart()  # its desktop was made without a display by the runs before
        yield processes
    finally:
        processes.end_all()
        wine.env.pop("DISPLAY", None)
        wine.restart()


def check_window(wine, portable, sandbox, artefacts, steps):
    program = sandbox / "window"
    shutil.copytree(portable, program)
    folder = sandbox / "listed" / DROPPED_FOLDER
    make_dropped_folder(folder)
    before = files_under(folder)
    with display_for(wine, artefacts) as processes:
        screen = Screen(wine.env)
        app = processes.start("tarvelo-wine", ["wine", str(program / "tarvelo.exe"), wine.path(folder)], wine.env)
        window = screen.wait_for_window("^Tarvelo$", "Tarvelo's window under Wine")
        geometry = screen.geometry(window)
        screen.settled_capture(window, "the window to finish drawing")
        screen.save(window, artefacts / "wine-listed.png")
        if geometry[2:] != WINDOW_SIZE:
            raise Failure(f"the window is {geometry[2]}x{geometry[3]}, not {WINDOW_SIZE} (see wine-listed.png)")
        steps.done(f"the window at {geometry}; wine-listed.png")

        screen.click(window, START_BUTTON_POINT)
        message = wait_for("the completion message after clicking 圧縮実行",
                           lambda: screen.find_window("^(情報|警告)$"), seconds=BATCH_SECONDS, interval=0.5)
        screen.save(message, artefacts / "wine-completion-message.png")
        if screen.title(message) != "情報":
            raise Failure("the completion message is a warning: some file failed (see wine-completion-message.png)")
        screen.run("xdotool", "windowfocus", "--sync", message, "key", "Return")
        wait_for("the completion message to close", lambda: screen.find_window("^(情報|警告)$") is None)
        screen.save(window, artefacts / "wine-after-batch.png")
        steps.done("batch done; wine-after-batch.png")

        screen.click(window, EXIT_BUTTON_POINT)
        wait_for("Tarvelo to write config.ini and close its window after clicking 終　了",
                 lambda: app.poll() is not None or ((program / "config.ini").exists() and not screen.find_window("^Tarvelo$")))
        try:
            app.wait(EXIT_SECONDS)
        except subprocess.TimeoutExpired:
            raise Failure(f"tarvelo.exe had not ended {EXIT_SECONDS} s after its window closed")
        steps.done(f"exited through 終　了 with {app.returncode}")
    problems = check_results(folder, before, program / "config.ini")
    if problems:
        raise Failure("the window:\n" + "\n".join(problems))


def check_default_pdf_application(wine, when):
    found = wine.default_value(PDF_KEY)
    if found != OTHER_VIEWER:
        raise Failure(f"{when}, the default PDF application is {found!r}, not {OTHER_VIEWER!r} as before")


def check_explorer_entries(wine):
    for key, expected in EXPLORER_ENTRIES:
        text = wine.registry_text(key)
        if not wine.registry_has(key) or expected.lower() not in text.lower():
            raise Failure(f"after the install, {key} does not hold {expected!r}: {text!r}")
    check_default_pdf_application(wine, "after the install")


def scaled(point, dpi):
    return tuple(round(coordinate * dpi / 96) for coordinate in point)


def check_window_at(dpi, wine, processes, program, folder, artefacts):
    """Opens the window at dpi, keeps its picture, checks its size and ends it through 終　了."""
    wine.run("reg", "add", DESKTOP_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")
    wine.restart()  # Wine reads the resolution when its desktop starts
    screen = Screen(wine.env)
    app = processes.start(f"tarvelo-wine-{dpi}dpi", ["wine", str(program / "tarvelo.exe"), wine.path(folder)], wine.env)
    window = screen.wait_for_window("^Tarvelo$", f"Tarvelo's window at {dpi} dpi")
    # Wine, whose support of per-monitor resolution is partial, puts the larger window partly past
    # the screen's edge; a person would drag it into view.
    screen.run("xdotool", "windowmove", "--sync", window, "0", "0")
    screen.settled_capture(window, f"the window at {dpi} dpi to finish drawing")
    picture = artefacts / f"wine-{dpi}dpi.png"
    screen.save(window, picture)
    size = screen.geometry(window)[2:]
    if size != scaled(WINDOW_SIZE, dpi):
        raise Failure(f"at {dpi} dpi the window is {size[0]}x{size[1]}, not {scaled(WINDOW_SIZE, dpi)} "
                      f"(see {picture.name})")
    screen.click(window, scaled(EXIT_BUTTON_POINT, dpi))
    try:
        app.wait(EXIT_SECONDS)
    except subprocess.TimeoutExpired:
        raise Failure(f"at {dpi} dpi, 終　了 where it should be did not end the program (see {picture.name})")
    return f"{size[0]}x{size[1]}; {picture.name}"


def check_high_dpi(wine, portable, sandbox, artefacts, steps):
    """The window at each of HIGH_DPI, as Windows' display scaling sets it: the layout scales whole."""
    folder = sandbox / "high-dpi" / DROPPED_FOLDER
    make_dropped_folder(folder)
    with display_for(wine, artefacts, LARGE_SCREEN_SIZE) as processes:
        try:
            for dpi in HIGH_DPI:
                program = sandbox / f"window-{dpi}dpi"
                shutil.copytree(portable, program)
                steps.done(f"the window at {dpi} dpi: " + check_window_at(dpi, wine, processes, program, folder, artefacts))
        finally:
            wine.run("reg", "delete", DESKTOP_KEY, "/v", "LogPixels", "/f")


def check_installer(wine, installer, sandbox, steps):
    wine.run("reg", "add", PDF_KEY, "/ve", "/d", OTHER_VIEWER, "/f")
    installed = wine.run(installer, "/S")
    if installed.returncode != 0:
        raise Failure(f"the installer exited with {installed.returncode}")
    check_explorer_entries(wine)
    steps.done("Explorer's entries written; the default PDF application unchanged")
    location = wine.run("reg", "query", UNINSTALL_KEY, "/v", "InstallLocation").stdout.decode(errors="replace")
    folder = wine.unix_path(location.split("REG_SZ", 1)[1].strip()) if "REG_SZ" in location else None
    if not folder or not (folder / "tarvelo.exe").is_file():
        raise Failure(f"no installed program found from the uninstall entry: {location!r}")
    steps.done(f"installed into {folder}")

    run_batch(wine, folder / "tarvelo.com", sandbox / "installed" / DROPPED_FOLDER, steps, "the installed program")

    # _?= makes the uninstaller run where it is, so that it ends only when its work is done.
    # Wine's errors are kept: an uninstaller that fails to start says nothing of its own.
    uninstalled = wine.run(folder / "uninstall.exe", "/S", "_?=" + wine.path(folder), debug="err+all")
    left = sorted(path.relative_to(folder).as_posix() for path in folder.rglob("*") if path.name != "uninstall.exe")
    if uninstalled.returncode != 0 or left:
        said = (uninstalled.stdout + uninstalled.stderr).decode(errors="replace").strip()
        raise Failure(f"the uninstaller exited with {uninstalled.returncode} and left {left}; it said: {said!r}")
    for key in (UNINSTALL_KEY, APPLICATION_KEY, FOLDER_VERB_KEY, PDF_KEY + r"\OpenWithList\tarvelo.exe"):
        if wine.registry_has(key):
            raise Failure(f"the uninstaller left the registry key {key}")
    check_default_pdf_application(wine, "after the uninstall")
    steps.done("uninstalled: no installed file or registry key left, the default PDF application unchanged")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--portable", required=True, type=Path, help="the portable Tarvelo folder")
    parser.add_argument("--installer", required=True, type=Path, help="the NSIS installer")
    parser.add_argument("--artefacts", required=True, type=Path, help="folder for screenshots and logs")
    arguments = parser.parse_args()

    if not ready_to_run(REQUIRED_TOOLS, arguments.artefacts):
        return 1
    steps = Steps()
    with tempfile.TemporaryDirectory(prefix="tarvelo-wine-") as sandbox_name:
        sandbox = Path(sandbox_name)
        wine = Wine(sandbox / "wineprefix")
        try:
            wine.run("wineboot", "--init")
            wine.restart()  # the new prefix's background setup is over before anything is measured
            steps.done("Wine prefix ready")
            check_command_line(wine, arguments.portable, sandbox, steps)
            check_window(wine, arguments.portable, sandbox, arguments.artefacts, steps)
            check_high_dpi(wine, arguments.portable, sandbox, arguments.artefacts, steps)
            check_installer(wine, arguments.installer, sandbox, steps)
        except Failure as failure:
            print(f"FAIL: {failure}\nScreenshots and logs: {arguments.artefacts}", file=sys.stderr)
            return 1
        finally:
            wine.restart()
    print(f"PASS; screenshots and logs in {arguments.artefacts}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
