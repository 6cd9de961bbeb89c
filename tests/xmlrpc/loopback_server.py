#!/usr/bin/env python3
"""A small misbehaving web server on loopback for the client tests.

    loopback_server.py LOG [--bind ADDRESS] [--cert PEM --key PEM] [--send-on FROM=TO ...]

Listens on a free port of ADDRESS (127.0.0.1 by default) and prints the port on its first line.
Every request is appended to LOG as one JSON line (method, path, host, body length, body).
With --cert and --key the same port also speaks TLS with that certificate: a connection whose
first byte opens a TLS handshake is wrapped, any other is served in plain HTTP.
Requests may also come through it as through an HTTP proxy (the URL whole in the request line),
so that a client reaches any host name here without the name being resolved. With --send-on, a
request for the host FROM is answered 301 with the same path at the host TO (a site's bare name
sent on to its "www." name, say); the option may be given several times.

Paths:
  /redirect?status=S&to=URL  answers S (302 by default) with Location URL
  /status?code=N             answers N with the page "status N"
  /big?mb=N                  a 200 reply of N MB (Content-Length given unless nolength=1)
  /drip?every=SECONDS        a 200 reply that sends one byte per period, for ever
  /xmlrpc.php                GET: the endpoint answer; POST: a methodResponse holding "ok"
  /                          a home page naming /xmlrpc.php at this host
  anything else              a methodResponse holding "ok"
"""
import json
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOG = sys.argv[1]
args = sys.argv[2:]
bind = "127.0.0.1"
cert = key = None
send_on = {}
while args:
    flag = args.pop(0)
    if flag == "--bind":
        bind = args.pop(0)
    elif flag == "--cert":
        cert = args.pop(0)
    elif flag == "--key":
        key = args.pop(0)
    elif flag == "--send-on":
        source, target = args.pop(0).split("=", 1)
        send_on[source] = target
lock = threading.Lock()
OK = (b'<?xml version="1.0"?><methodResponse><params><param><value><string>ok</string>'
      b'</value></param></params></methodResponse>')


def log(entry):
    with lock, open(LOG, "a") as f:
        f.write(json.dumps(entry) + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n else b""

    def handle_any(self):
        body = self.body()
        url = urllib.parse.urlsplit(self.path)
        q = dict(urllib.parse.parse_qsl(url.query))
        tls = isinstance(self.connection, ssl.SSLSocket)
        log({"method": self.command, "path": url.path, "host": self.headers.get("Host", ""),
             "tls": tls, "length": len(body), "body": body.decode("utf-8", "replace")})
        host = self.headers.get("Host", "")
        if host in send_on:
            self.send_response(301)
            self.send_header("Location", "%s://%s%s%s" % ("https" if tls else "http",
                                                          send_on[host], url.path or "/",
                                                          "?" + url.query if url.query else ""))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif url.path == "/redirect":
            self.send_response(int(q.get("status", "302")))
            self.send_header("Location", q["to"])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif url.path == "/status":
            data = ("status " + q["code"]).encode()
            self.send_response(int(q["code"]))
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
        elif url.path == "/big":
            total = int(q.get("mb", "400")) * 1024 * 1024
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            if q.get("nolength") != "1":
                self.send_header("Content-Length", str(total))
            self.send_header("Connection", "close")
            self.end_headers()
            chunk = b"<x>" + b"a" * 65530 + b"</x>"
            sent = 0
            try:
                while sent < total:
                    self.wfile.write(chunk)
                    sent += len(chunk)
            except OSError:
                pass
            log({"sent": sent})
        elif url.path == "/drip":
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            every = float(q.get("every", "0.3"))
            try:
                while True:
                    self.wfile.write(b" ")
                    self.wfile.flush()
                    time.sleep(every)
            except OSError:
                pass
        elif url.path == "/xmlrpc.php" and self.command == "GET":
            self.reply(b"XML-RPC server accepts POST requests only.", "text/plain")
        elif url.path == "/" and self.command == "GET":
            host = self.headers.get("Host", "")
            self.reply(('<html><link rel="pingback" href="http://%s/xmlrpc.php"></html>'
                        % host).encode(), "text/html")
        else:
            self.reply(OK, "text/xml")

    def reply(self, data, kind):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = do_POST = handle_any


class Server(ThreadingHTTPServer):
    daemon_threads = True
    address_family = socket.AF_INET6 if ":" in bind else socket.AF_INET

    def get_request(self):
        conn, addr = super().get_request()
        if context is not None:
            try:
                conn.settimeout(5)
                first = conn.recv(1, socket.MSG_PEEK)
                conn.settimeout(None)
                if first == b"\x16":
                    conn = context.wrap_socket(conn, server_side=True)
            except (OSError, ssl.SSLError):
                pass
        return conn, addr

    def handle_error(self, request, client_address):
        pass


context = None
if cert:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
server = Server((bind, 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
