#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A misbehaving IMAP server for the tests: plain TCP on 127.0.0.1, one user with any password,
answering as the scenario says.

    scripted_server.py SCENARIO PORTFILE

writes its port to PORTFILE once it listens, serves one connection after another, and ends by
itself after two minutes at the latest. Scenarios:

    drip        answers EXAMINE with one byte a second, for ever
    idledrip    has no messages, offers IDLE and, idling, sends one byte a second until DONE
    longline    answers EXAMINE with a 100 MB line
    messages    six messages of 40 MB each but for UID 3, which it says is 60 MB and UID 5,
                which it says is 1 KB but sends as 60 MB; sends UID 1 three times
    truncated   announces a 100,000-byte message and closes the connection after 10 bytes of it
"""
import os
import select
import socket
import socketserver
import sys
import threading
import time

MB = 1 << 20
SCENARIO = sys.argv[1]


def message(uid, size, subject):
    """A message of exactly size bytes."""
    head = (f"Subject: {subject}\r\nMessage-ID: <{uid}@scripted.test>\r\n\r\n").encode()
    line = b"item=x" + b"y" * 72 + b"\r\n"
    body = line * ((size - len(head)) // len(line) + 1)
    return head + body[: size - len(head)]


# UID: (size said by RFC822.SIZE, size sent, subject)
MESSAGES = {
    1: (40 * MB, 40 * MB, "First"),
    2: (40 * MB, 40 * MB, "Second"),
    3: (60 * MB, 60 * MB, "Big attachment"),
    4: (40 * MB, 40 * MB, "Fourth"),
    5: (1024, 60 * MB, "Liar"),
    6: (40 * MB, 40 * MB, "Sixth"),
}


def uids_of(sequence_set):
    uids = []
    for part in sequence_set.split(","):
        if ":" in part:
            low, high = part.split(":")
            high = max(MESSAGES) if high == "*" else int(high)
            uids.extend(range(int(low), high + 1))
        else:
            uids.append(int(part))
    return [uid for uid in uids if uid in MESSAGES]


class Handler(socketserver.StreamRequestHandler):
    def send(self, data):
        self.wfile.write(data)
        self.wfile.flush()

    def handle(self):
        try:
            self.serve()
        except (BrokenPipeError, ConnectionResetError):
            pass

    def serve(self):
        self.send(b"* OK [CAPABILITY IMAP4rev1] scripted server ready\r\n")
        while True:
            line = self.rfile.readline(64 * 1024)
            if not line:
                return
            words = line.decode("ascii", "replace").rstrip("\r\n").split(" ")
            tag, command = words[0], " ".join(words[1:2]).upper()
            if command == "UID":
                command += " " + words[2].upper()
            if command == "CAPABILITY":
                idle = b" IDLE" if SCENARIO == "idledrip" else b""
                self.send(b"* CAPABILITY IMAP4rev1" + idle + b"\r\n" + tag.encode() + b" OK done\r\n")
            elif command == "LOGIN":
                self.send(tag.encode() + b" OK logged in\r\n")
            elif command in ("EXAMINE", "SELECT"):
                self.examine(tag)
            elif command == "UID SEARCH":
                found = [] if SCENARIO == "idledrip" else list(MESSAGES)
                self.send(b"* SEARCH " + " ".join(map(str, found)).encode() + b"\r\n" + tag.encode() + b" OK\r\n")
            elif command == "IDLE":
                self.idle(tag)
            elif command == "UID FETCH":
                self.fetch(tag, words[3], " ".join(words[4:]).upper())
            elif command == "LOGOUT":
                self.send(b"* BYE\r\n" + tag.encode() + b" OK\r\n")
                return
            else:
                self.send(tag.encode() + b" BAD unknown\r\n")

    def examine(self, tag):
        if SCENARIO == "drip":
            self.send(b"* OK ")
            while True:
                time.sleep(1)
                self.send(b"x")
        if SCENARIO == "longline":
            self.send(b"* OK ")
            chunk = b"x" * MB
            for _ in range(100):
                self.send(chunk)
            self.send(b"\r\n")
            return
        self.send(b"* 6 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n* OK [UIDNEXT 7] ok\r\n" + tag.encode() + b" OK done\r\n")

    def idle(self, tag):
        self.send(b"+ idling\r\n* OK ")
        while True:
            readable, _, _ = select.select([self.request], [], [], 1)
            if readable:
                if self.rfile.readline(64 * 1024).strip().upper() == b"DONE":
                    self.send(b"\r\n" + tag.encode() + b" OK idle done\r\n")
                return
            self.send(b"x")

    def fetch(self, tag, sequence_set, items):
        uids = uids_of(sequence_set)
        if "RFC822.SIZE" in items:
            for uid in uids:
                said, _, subject = MESSAGES[uid]
                header = f"Subject: {subject}\r\n\r\n".encode()
                self.send(f"* {uid} FETCH (UID {uid} RFC822.SIZE {said} BODY[HEADER.FIELDS (SUBJECT)] "
                          f"{{{len(header)}}}\r\n".encode() + header + b")\r\n")
        elif SCENARIO == "truncated":
            self.send(f"* {uids[0]} FETCH (UID {uids[0]} BODY[] {{100000}}\r\n".encode() + b"Subject: x")
            self.request.shutdown(socket.SHUT_RDWR)
            raise ConnectionResetError
        else:
            for uid in uids:
                _, sent, subject = MESSAGES[uid]
                body = message(uid, sent, subject)
                for _ in range(3 if uid == 1 else 1):
                    self.send(f"* {uid} FETCH (UID {uid} BODY[] {{{len(body)}}}\r\n".encode())
                    for start in range(0, len(body), MB):
                        self.send(body[start:start + MB])
                    self.send(b")\r\n")
        self.send(tag.encode() + b" OK done\r\n")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    with open(sys.argv[2] + ".part", "w") as port_file:
        port_file.write(str(server.server_address[1]))
    os.rename(sys.argv[2] + ".part", sys.argv[2])
    # Never left running: it stops by itself.
    threading.Timer(120, server.shutdown).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
