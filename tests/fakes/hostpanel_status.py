#!/usr/bin/python3
"""Stands in for the local server program's status service, standard library only.

  hostpanel_status.py <json body>

Answers GET /status on a loopback port with the given body (application/json); prints the port on
the first line, then serves until stdin closes.
"""
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

BODY = sys.argv[1].encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        ok = self.path == "/status"
        body = BODY if ok else b"{}"
        self.send_response(200 if ok else 404)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
threading.Thread(target=server.serve_forever, daemon=True).start()
print(server.server_port, flush=True)
sys.stdin.read()
