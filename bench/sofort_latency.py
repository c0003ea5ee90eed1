#!/usr/bin/python3
"""How soon a saved file reaches the server at the interval "sofort".

`ftp-kestrava --headless` watches a folder and mirrors it to pyftpdlib on 127.0.0.1. Twenty times,
a file is written into the folder and the time until the server holds it whole is taken.
Target: median under one second. Beside it, in the same run, the time one upload of the same file
takes with Python's ftplib (log-in, STOR, QUIT) against the same server: the part of the delay
that is the transfer itself.

  bench/sofort_latency.py BUILD_DIR [--changes N]

BUILD_DIR is configured with -DKESTRAVA_BENCH=ON and has engine_poll_bench and ftp-kestrava built.
"""
import argparse
import ftplib
import io
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER_SCRIPT = os.path.join(HERE, "..", "scripts", "test_ftp_server.py")
USER, PASSWORD = "bench", "bench"


def start_server(root):
    server = subprocess.Popen(["/usr/bin/python3", SERVER_SCRIPT, "--root", root, "--user", USER,
                               "--password", PASSWORD], stdout=subprocess.PIPE, text=True)
    line = server.stdout.readline().split()
    if len(line) != 2 or line[0] != "PORT":
        server.kill()
        raise RuntimeError("FTP server did not start")
    return server, int(line[1])


def wait_for(path, content, limit):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            with open(path, "rb") as arrived:
                if arrived.read() == content:
                    return time.monotonic()
        except OSError:
            pass
        time.sleep(0.005)
    return None


def ftplib_upload_seconds(port, content):
    begin = time.monotonic()
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", port)
        ftp.login(USER, PASSWORD)
        ftp.cwd("/web")
        ftp.storbinary("STOR peer.htm", io.BytesIO(content))
    return time.monotonic() - begin


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_dir")
    parser.add_argument("--changes", type=int, default=20)
    args = parser.parse_args()
    bench = os.path.join(args.build_dir, "bench", "engine_poll_bench")
    program = os.path.join(args.build_dir, "src", "app", "ftp-kestrava")

    with tempfile.TemporaryDirectory(prefix="kestrava-bench-sofort-") as folder:
        local = os.path.join(folder, "lokal")
        served = os.path.join(folder, "server")
        program_folder = os.path.join(folder, "programm")
        for made in (local, os.path.join(served, "web"), program_folder):
            os.makedirs(made)
        with open(os.path.join(local, "start.htm"), "w") as start:
            start.write("da")
        server, port = start_server(served)
        copy = os.path.join(program_folder, "ftp-kestrava")
        shutil.copy2(program, copy)
        subprocess.run([bench, "settings", os.path.join(program_folder, "FTP-Kestrava.FtpKV"), local,
                        "127.0.0.1:%d" % port, USER, PASSWORD, "/web"], check=True)
        process = subprocess.Popen([copy, "--headless"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   stdin=subprocess.DEVNULL, text=True)
        active = threading.Event()

        def read_output():
            for line in process.stdout:
                if "aktiviert" in line:
                    active.set()

        threading.Thread(target=read_output, daemon=True).start()
        delays, peers = [], []
        try:
            if not active.wait(30):
                raise RuntimeError("the program did not switch monitoring on")
            time.sleep(1.0)
            for i in range(args.changes):
                content = ("gespeichert-%02d-" % i).encode() * 50
                name = "seite_%02d.htm" % i
                begin = time.monotonic()
                with open(os.path.join(local, name), "wb") as saved:
                    saved.write(content)
                arrived = wait_for(os.path.join(served, "web", name), content, 30)
                if arrived is None:
                    raise RuntimeError("%s never arrived" % name)
                delays.append(arrived - begin)
                peers.append(ftplib_upload_seconds(port, content))
                time.sleep(random.uniform(0.5, 2.0))  # saves come at any moment of the timer's cycle
        finally:
            process.send_signal(signal.SIGTERM)
            process.wait(timeout=30)
            server.send_signal(signal.SIGTERM)
            server.wait(timeout=30)

    median = statistics.median(delays)
    print("\"sofort\": file written -> whole on the server, %d changes: median %.3f s, min %.3f s, max %.3f s "
          "(target < 1 s) %s" % (len(delays), median, min(delays), max(delays), "OK" if median < 1.0 else "ZU LANGSAM"))
    print("ftplib upload of the same file (log-in, STOR, QUIT), same server: median %.3f s" % statistics.median(peers))
    return 0 if median < 1.0 else 1


if __name__ == "__main__":
    sys.exit(main())
