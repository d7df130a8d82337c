#!/usr/bin/python3
"""Local HTTP(S) server for the script HTTP-client tests, standard library only.

  xhr_server.py [<cert.pem> <key.pem>]

Prints the plain HTTP port on the first line; with a certificate, then "https <port>" for a TLS
listener serving the same paths. Serves until stdin closes or it is killed.

  /text                  200 "hello"
  /empty                 200 with no body
  /json                  200 {"a": 1, "n": null}
  /bad-json              200 "not json"
  /zeros                 200 b"ab\\0cd"
  /missing               404 with the body "missing body"
  /stall                 never answers
  /redirect/<n>          302 to /redirect/<n-1>; /redirect/0 answers 200 "landed"
  /to, /api/to?url=<u>   302 to that URL
  /echo, /api/...        200 JSON {"method", "path", "headers": {lower-case name: value}, "body"}
"""
import json
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in separate writes: with Nagle's algorithm the body would wait for the
    # client's delayed acknowledgement.
    disable_nagle_algorithm = True

    def log_message(self, fmt, *args):
        pass

    def answer(self, code, body=b"", content_type="text/plain", extra=()):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("X-Fake", "xhr")
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        parts = urlsplit(self.path)
        path = parts.path
        if path == "/text":
            self.answer(200, b"hello")
        elif path == "/empty":
            self.answer(200)
        elif path == "/json":
            self.answer(200, b'{"a": 1, "n": null}', "application/json")
        elif path == "/bad-json":
            self.answer(200, b"not json")
        elif path == "/zeros":
            self.answer(200, b"ab\x00cd", "application/octet-stream")
        elif path == "/missing":
            self.answer(404, b"missing body")
        elif path == "/stall":
            # Holds the connection without a byte until the client gives up.
            self.connection.settimeout(60)
            try:
                while self.connection.recv(1):
                    pass
            except OSError:
                pass
            self.close_connection = True
        elif path.startswith("/redirect/"):
            left = int(path[len("/redirect/"):])
            if left <= 0:
                self.answer(200, b"landed")
            else:
                self.answer(302, extra=[("Location", "/redirect/%d" % (left - 1))])
        elif path in ("/to", "/api/to"):
            self.answer(302, extra=[("Location", parse_qs(parts.query)["url"][0])])
        elif path == "/echo" or path.startswith("/api/"):
            record = {
                "method": self.command,
                "path": self.path,
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "body": body.decode("latin-1"),
            }
            self.answer(200, json.dumps(record).encode(), "application/json")
        else:
            self.answer(404, b"no such path")

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = handle_any


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


def main():
    plain = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    plain.daemon_threads = True
    serve(plain)
    print(plain.server_address[1], flush=True)
    if len(sys.argv) >= 3:
        secure = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        secure.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[1], sys.argv[2])
        secure.socket = context.wrap_socket(secure.socket, server_side=True)
        serve(secure)
        print("https %d" % secure.server_address[1], flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
