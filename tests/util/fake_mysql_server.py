#!/usr/bin/env python3
"""A stand-in for a MySQL server elsewhere, for the tests of what the database client sends.

    fake_mysql_server.py LOG ADDRESS PORT

Listens on ADDRESS:PORT (a free port for 0) and prints the port once it does. Every connection is appended to LOG as
one JSON line, and so is what comes over it: the account the client logs in with, the password
it gives when the server asks for it in clear text, and every statement. It greets as a MySQL
server that takes mysql_native_password, then asks to switch to mysql_clear_password, accepts
whatever the client answers, and answers OK to every command.
"""
import json
import os
import socket
import struct
import sys
import threading

LOG, ADDRESS, PORT = sys.argv[1], sys.argv[2], int(sys.argv[3])
lock = threading.Lock()


def log(entry):
    with lock, open(LOG, "a") as f:
        f.write(json.dumps(entry) + "\n")


def packet(seq, payload):
    return struct.pack("<I", len(payload))[:3] + bytes([seq & 0xFF]) + payload


def read_packet(conn):
    head = b""
    while len(head) < 4:
        part = conn.recv(4 - len(head))
        if not part:
            return None, None
        head += part
    length = head[0] | head[1] << 8 | head[2] << 16
    body = b""
    while len(body) < length:
        part = conn.recv(length - len(body))
        if not part:
            return None, None
        body += part
    return head[3], body


OK = b"\x00\x00\x00\x02\x00\x00\x00"
CAPABILITIES = (0x1 | 0x4 | 0x8 | 0x200 | 0x2000 | 0x8000 | 0x10000 | 0x20000 | 0x80000
                | 0x200000)


def greeting():
    scramble = os.urandom(20)
    return (b"\x0a" + b"5.5.5-10.11.0-elsewhere\x00" + struct.pack("<I", 7) + scramble[:8]
            + b"\x00" + struct.pack("<H", CAPABILITIES & 0xFFFF) + b"\x21"
            + struct.pack("<H", 2) + struct.pack("<H", CAPABILITIES >> 16) + bytes([21])
            + b"\x00" * 10 + scramble[8:] + b"\x00" + b"mysql_native_password\x00")


def serve(conn):
    try:
        log({"event": "connection"})
        conn.sendall(packet(0, greeting()))
        seq, body = read_packet(conn)
        if body is None:
            return
        user = body[32:body.index(b"\x00", 32)] if b"\x00" in body[32:] else b""
        log({"event": "login", "user": user.decode("utf-8", "replace")})
        conn.sendall(packet(seq + 1, b"\xfe" + b"mysql_clear_password\x00"))
        seq, body = read_packet(conn)
        if not body:
            return
        log({"event": "password", "password": body.rstrip(b"\x00").decode("utf-8", "replace")})
        conn.sendall(packet(seq + 1, OK))
        while True:
            seq, body = read_packet(conn)
            if not body or body[:1] == b"\x01":
                return
            log({"event": "command", "text": body[1:].decode("utf-8", "replace")})
            conn.sendall(packet(seq + 1, OK))
    except OSError:
        pass
    finally:
        conn.close()


server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind((ADDRESS, PORT))
server.listen(16)
print(server.getsockname()[1], flush=True)
while True:
    connection, _ = server.accept()
    threading.Thread(target=serve, args=(connection,), daemon=True).start()
