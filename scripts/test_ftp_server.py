#!/usr/bin/python3
"""FTP server for the tests: pyftpdlib on 127.0.0.1.

Binds a free port itself (no race with other processes) and prints "PORT <n>" on stdout once it
accepts connections. Every command line it receives is appended to the command log, so tests can
check what really went over the wire (which CWD, which STOR, whether a forged DELE arrived).

Run by tests/support/ftp_server.cpp; by hand for a quick look:
  /usr/bin/python3 scripts/test_ftp_server.py --root /tmp/x --user u --password 'p w'
"""
import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", required=True, help="home folder of every user")
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--readonly-user", help="a second user that may list and read, never write")
    parser.add_argument("--no-write-dir", action="append", default=[],
                        help="folder below the root (created) where --user may not write; repeatable")
    parser.add_argument("--raw-ascii", action="store_true",
                        help="store ASCII-type uploads exactly as received (CR LF kept)")
    parser.add_argument("--stall-uploads", action="store_true",
                        help="accept the data connection of a STOR and never read from it")
    parser.add_argument("--drop-on-stor", type=int, default=0,
                        help="cut the control connection without a reply at the n-th STOR (once)")
    parser.add_argument("--max-connections", type=int, default=256,
                        help="further clients are greeted with 421 and closed")
    parser.add_argument("--refuse-rename-over", action="store_true",
                        help="refuse RNTO onto an existing file, as some Windows servers do")
    parser.add_argument("--read-limit", type=int, default=0,
                        help="read uploads at most this many bytes per second")
    parser.add_argument("--command-log", help="file that gets every received command line")
    parser.add_argument("--log", help="pyftpdlib's own log file (default: none)")
    return parser.parse_args()


class RawAsciiDTPHandler(DTPHandler):
    """Keeps the bytes of an ASCII upload as they came, to show what the client put on the wire."""

    def enable_receiving(self, type, cmd):
        super().enable_receiving(type, cmd)
        self._data_wrapper = None


class StallingDTPHandler(DTPHandler):
    """Never reads an upload's data: the model of a server whose data link has stalled."""

    def readable(self):
        return False


def make_handler(args):
    stors_seen = [0]

    class Handler(FTPHandler):
        command_log = args.command_log

        def pre_process_command(self, line, cmd, arg):
            if self.command_log:
                with open(self.command_log, "a", encoding="utf-8", errors="surrogateescape") as log:
                    log.write(line + "\n")
            if cmd == "STOR" and args.drop_on_stor:
                stors_seen[0] += 1
                if stors_seen[0] == args.drop_on_stor:
                    self.close()  # the model of a connection lost mid-session
                    return
            return super().pre_process_command(line, cmd, arg)

        def ftp_RNTO(self, path):
            if args.refuse_rename_over and os.path.exists(path):
                self.respond("550 Cannot rename over an existing file.")
                return
            return super().ftp_RNTO(path)

    if args.raw_ascii:
        Handler.dtp_handler = RawAsciiDTPHandler
    if args.stall_uploads:
        Handler.dtp_handler = StallingDTPHandler
    if args.read_limit:
        class SlowDTPHandler(ThrottledDTPHandler):
            read_limit = args.read_limit
        Handler.dtp_handler = SlowDTPHandler
    # Replies to a silent client must not stall the tests; a session left open by a faulty client
    # still ends eventually, but the tests look for it long before that.
    Handler.timeout = 120
    # Failed logins answer at once: the tests try wrong passwords on purpose.
    Handler.auth_failed_timeout = 0
    Handler.banner = "Kestrava test server ready."
    # Active mode connects back to 127.0.0.1 from an unprivileged port; that is fine here.
    Handler.permit_privileged_ports = False
    return Handler


def main():
    args = parse_args()
    if args.log:
        logging.basicConfig(filename=args.log, level=logging.INFO)
    else:
        logging.basicConfig(level=logging.CRITICAL)

    authorizer = DummyAuthorizer()
    # e list, l retrieve listing, r read, a append, d delete, f rename, m mkdir, w write, M chmod, T mtime
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    for folder in args.no_write_dir:
        path = os.path.join(args.root, folder)
        os.makedirs(path, exist_ok=True)
        authorizer.override_perm(args.user, path, perm="elr", recursive=True)
    if args.readonly_user:
        authorizer.add_user(args.readonly_user, args.password, args.root, perm="elr")

    handler = make_handler(args)
    handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), handler)
    server.max_cons = args.max_connections
    port = server.socket.getsockname()[1]
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
