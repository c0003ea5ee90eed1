#!/usr/bin/python3
"""Speed and memory of the watch engine on a large unchanged tree.

1. CPU time of one poll (scan plus comparison with the snapshot, no transfer) beside the CPU time
   of `find DIR -type f -printf '%T@ %s %p\\n' >/dev/null` on the same tree, alternating, warm cache.
   Target: ratio at most 1.25.
2. CPU time of an idle poll with the folder watcher (inotify): nothing changed, so nothing is read.
   Target: at most 5% of find's CPU time. Also shown: a poll after one file was written in one
   folder (only that folder is listed again).
3. Peak memory (VmHWM) of `ftp-kestrava --headless` watching that tree for a few polls, with a
   watch on every folder (counted from the program's inotify descriptor; the kernel's memory for
   the watches, about 1 KiB each, is not part of VmHWM). Target: at most 64 MiB.
4. The baseline file of that tree (written after a poll that changed something, read at each
   switching on): write and read time and size, beside the CPU time of one poll measured in the
   same run; an unchanged poll must not write it.

  bench/scan_vs_find.py BUILD_DIR [--tree DIR] [--rounds N]

BUILD_DIR is configured with -DKESTRAVA_BENCH=ON and has engine_poll_bench and ftp-kestrava
built. The tree (100,000 files in 2,040 folders) is made once and kept for later runs.
"""
import argparse
import os
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TOP_FOLDERS = 40
SUBFOLDERS = 50
FILES_PER_FOLDER = 50


def make_tree(root):
    marker = os.path.join(root, "fertig.txt")
    if os.path.exists(marker):
        return
    shutil.rmtree(root, ignore_errors=True)
    for t in range(TOP_FOLDERS):
        for s in range(SUBFOLDERS):
            folder = os.path.join(root, "bereich_%02d" % t, "seiten_%02d" % s)
            os.makedirs(folder)
            for f in range(FILES_PER_FOLDER):
                suffix = ".htm" if f % 5 else ".gif"
                with open(os.path.join(folder, "datei_%03d%s" % (f, suffix)), "w") as out:
                    out.write("x" * (f % 7))
    with open(marker, "w") as out:
        out.write("ok")


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def find_cpu_ms(tree, runs):
    before = children_cpu()
    for _ in range(runs):
        subprocess.run(["find", tree, "-type", "f", "-printf", "%T@ %s %p\n"], stdout=subprocess.DEVNULL, check=True)
    return (children_cpu() - before) * 1000.0 / runs


def poll_cpu_ms(bench, tree, polls):
    out = subprocess.run([bench, "poll", tree, str(polls)], capture_output=True, text=True, check=True).stdout.split()
    return float(out[1]), int(out[3])


def watched_poll_cpu_ms(bench, tree, polls):
    out = subprocess.run([bench, "watched", tree, str(polls)], capture_output=True, text=True, check=True).stdout.split()
    return dict(zip(out[0::2], (float(v) for v in out[1::2])))


def inotify_watches(pid):
    count = 0
    fd_folder = "/proc/%d/fd" % pid
    for fd in os.listdir(fd_folder):
        try:
            if os.readlink(os.path.join(fd_folder, fd)) != "anon_inode:inotify":
                continue
            with open("/proc/%d/fdinfo/%s" % (pid, fd)) as info:
                count += sum(1 for line in info if line.startswith("inotify wd:"))
        except OSError:
            pass
    return count


def peak_memory_kib(program, bench, tree, seconds):
    with tempfile.TemporaryDirectory(prefix="kestrava-bench-program-") as folder:
        copy = os.path.join(folder, "ftp-kestrava")
        shutil.copy2(program, copy)
        subprocess.run([bench, "settings", os.path.join(folder, "FTP-Kestrava.FtpKV"), tree], check=True)
        # The program keeps its baseline in the state folder: here, not in the user's home.
        process = subprocess.Popen([copy, "--headless"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   stdin=subprocess.DEVNULL, env=dict(os.environ, XDG_STATE_HOME=folder))
        peak = 0
        watches = 0
        deadline = time.time() + seconds
        while time.time() < deadline and process.poll() is None:
            with open("/proc/%d/status" % process.pid) as status:
                for line in status:
                    if line.startswith("VmHWM:"):
                        peak = int(line.split()[1])
            watches = max(watches, inotify_watches(process.pid))
            time.sleep(0.2)
        process.send_signal(signal.SIGTERM)
        code = process.wait(timeout=30)
        with open(os.path.join(folder, "FTP-Kestrava-Protokoll.txt"), encoding="utf-8", errors="replace") as log:
            transfers = sum(1 for line in log if "Starte Upload" in line or "Lösche Datei" in line)
        return peak, code, transfers, watches


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_dir")
    parser.add_argument("--tree", default=os.path.join(tempfile.gettempdir(), "kestrava-bench-tree"))
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--watch-seconds", type=int, default=15)
    args = parser.parse_args()
    bench = os.path.join(args.build_dir, "bench", "engine_poll_bench")
    program = os.path.join(args.build_dir, "src", "app", "ftp-kestrava")

    make_tree(args.tree)
    find_cpu_ms(args.tree, 2)  # warm the cache for both
    poll_cpu_ms(bench, args.tree, 2)

    polls, finds = [], []
    files = 0
    for _ in range(args.rounds):
        ms, files = poll_cpu_ms(bench, args.tree, 3)
        polls.append(ms)
        finds.append(find_cpu_ms(args.tree, 3))
    poll_ms = statistics.median(polls)
    find_ms = statistics.median(finds)
    ratio = poll_ms / find_ms
    print("tree: %s, %d files" % (args.tree, files))
    print("poll of the unchanged tree: %.1f ms CPU (median of %d rounds of 3)" % (poll_ms, args.rounds))
    print("find -type f -printf:       %.1f ms CPU" % find_ms)
    print("ratio poll/find: %.2f (target <= 1.25) %s" % (ratio, "OK" if ratio <= 1.25 else "ZU LANGSAM"))

    idle, changed, finds = [], [], []
    watched = {}
    for _ in range(args.rounds):
        watched = watched_poll_cpu_ms(bench, args.tree, 1000)
        idle.append(watched["idle_poll_cpu_ms"])
        changed.append(watched["changed_poll_cpu_ms"])
        finds.append(find_cpu_ms(args.tree, 1))
    idle_ms = statistics.median(idle)
    find_ms = statistics.median(finds)
    idle_ratio = idle_ms / find_ms
    print("with watches on %d folders: idle poll %.4f ms CPU (median of %d rounds of 1000), find %.1f ms CPU, "
          "ratio %.2g (target <= 0.05) %s" % (watched["folders"], idle_ms, args.rounds, find_ms, idle_ratio,
                                              "OK" if idle_ratio <= 0.05 else "ZU LANGSAM"))
    print("poll after one file written in one folder: %.1f ms CPU (%d folder listed), ratio to find %.2f"
          % (statistics.median(changed), watched["listed"], statistics.median(changed) / find_ms))

    peak, code, transfers, watches = peak_memory_kib(program, bench, args.tree, args.watch_seconds)
    with open("/proc/sys/fs/inotify/max_user_watches") as limit:
        max_watches = int(limit.read())
    print("headless program watching the tree for %d s: peak memory %.1f MiB (target <= 64) %s; "
          "inotify watches %d (fs.inotify.max_user_watches here: %d); transfers %d, exit status %d"
          % (args.watch_seconds, peak / 1024.0, "OK" if peak <= 64 * 1024 else "ZU VIEL", watches, max_watches,
             transfers, code))

    out = subprocess.run([bench, "baseline", args.tree, "5"], capture_output=True, text=True).stdout.split()
    figures = dict(zip(out[0::2], out[1::2]))
    print("baseline file of the tree: write %s ms, read %s ms, %s MiB (median of 5); one poll in the same run: "
          "%s ms CPU; idle poll wrote it: %s" % (figures["baseline_write_ms"], figures["baseline_read_ms"],
                                                 figures["baseline_mib"], figures["poll_cpu_ms"],
                                                 "JA (FEHLER)" if figures["idle_poll_wrote"] != "0" else "nein"))
    idle_ok = figures["idle_poll_wrote"] == "0"
    ok = ratio <= 1.25 and idle_ratio <= 0.05 and peak <= 64 * 1024 and code == 0 and idle_ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
