#!/usr/bin/python3
"""Local HTTP server for the resource tests, standard library only.

Prints its port on the first line of stdout, then serves until stdin closes or it is killed.

  /bytes/<n>              n bytes, byte i = i % 251; honours "Range" with 206 + Content-Range
      ?norange=1            ignores Range (answers 200 with the whole body)
      ?badrange=1           206 with a Content-Range lacking the "/size" part
      ?star=1               206 with Content-Range "bytes a-b/*"
      ?delay=<ms>           waits before answering (for in-flight counting)
      ?type=<mime>          Content-Type of the reply
  /status/<code>          empty reply with that status (HEAD too)
  /redirect?to=<path>     302 to path (same server)
  /slow/<n>?chunks=<k>&gap=<ms>   the body in k chunks with gaps between them
  /stall/<n>              headers and half of the body, then nothing until the client leaves
  /script/<name>?size=<n> a JavaScript text of about n bytes (default 2048) that prints its name
  /flaky/<key>?fail=<k>   503 for the first k requests of that key, then 200 with "ok"
  /stats                  JSON: {"requests": total, "maxInFlight": m, "paths": [...]}
  /reset                  zeroes the statistics
"""
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

LOCK = threading.Lock()
STATS = {"requests": 0, "inFlight": 0, "maxInFlight": 0, "paths": []}
FLAKY = {}


def body_of(size):
    return bytes(i % 251 for i in range(size))


def parse_range(header, size):
    """(start, end_inclusive) of a single "bytes=" range, or None."""
    if not header or not header.startswith("bytes="):
        return None
    spec = header[len("bytes="):]
    first, _, last = spec.partition("-")
    if first == "":
        suffix = int(last)
        return (max(0, size - suffix), size - 1)
    start = int(first)
    end = int(last) if last else size - 1
    return (start, min(end, size - 1))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in separate writes: with Nagle's algorithm the body would wait for the
    # client's delayed acknowledgement (tens of ms) on every kept-alive request.
    disable_nagle_algorithm = True

    def log_message(self, fmt, *args):
        pass

    def begin(self):
        with LOCK:
            STATS["requests"] += 1
            STATS["inFlight"] += 1
            STATS["maxInFlight"] = max(STATS["maxInFlight"], STATS["inFlight"])
            STATS["paths"].append(self.path)

    def end(self):
        with LOCK:
            STATS["inFlight"] -= 1

    def send_body(self, code, body, headers=None, write_body=True):
        self.send_response(code)
        for key, value in (headers or {}).items():
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if write_body:
            self.wfile.write(body)

    def do_HEAD(self):
        self.handle_request(write_body=False)

    def do_GET(self):
        self.handle_request(write_body=True)

    def handle_request(self, write_body):
        url = urlsplit(self.path)
        query = {k: v[-1] for k, v in parse_qs(url.query).items()}
        parts = [p for p in url.path.split("/") if p]
        if parts == ["stats"]:
            with LOCK:
                data = json.dumps({k: STATS[k] for k in ("requests", "maxInFlight", "paths")}).encode()
            return self.send_body(200, data, {"Content-Type": "application/json"}, write_body)
        if parts == ["reset"]:
            with LOCK:
                STATS.update({"requests": 0, "inFlight": 0, "maxInFlight": 0, "paths": []})
            return self.send_body(200, b"", None, write_body)
        self.begin()
        try:
            self.serve(parts, query, write_body)
        except (BrokenPipeError, ConnectionResetError):
            pass
        finally:
            self.end()

    def serve(self, parts, query, write_body):
        if "delay" in query:
            time.sleep(int(query["delay"]) / 1000.0)
        if len(parts) == 2 and parts[0] == "bytes":
            size = int(parts[1])
            body = body_of(size)
            headers = {"Content-Type": query.get("type", "application/octet-stream")}
            requested = None if "norange" in query else parse_range(self.headers.get("Range"), size)
            if requested is None:
                return self.send_body(200, body, headers, write_body)
            start, end = requested
            if "badrange" in query:
                headers["Content-Range"] = "bytes %d-%d" % (start, end)
            elif "star" in query:
                headers["Content-Range"] = "bytes %d-%d/*" % (start, end)
            else:
                headers["Content-Range"] = "bytes %d-%d/%d" % (start, end, size)
            return self.send_body(206, body[start:end + 1], headers, write_body)
        if len(parts) == 2 and parts[0] == "script":
            line = 'print("%s");\n' % parts[1]
            filler = "// " + "-" * 76 + "\n"
            size = int(query.get("size", "2048"))
            body = (line + filler * max(0, (size - len(line)) // len(filler))).encode()
            return self.send_body(200, body, {"Content-Type": "application/javascript"}, write_body)
        if len(parts) == 2 and parts[0] == "flaky":
            with LOCK:
                seen = FLAKY.get(parts[1], 0)
                FLAKY[parts[1]] = seen + 1
            if seen < int(query.get("fail", "0")):
                return self.send_body(503, b"", None, write_body)
            return self.send_body(200, b"ok", None, write_body)
        if len(parts) == 2 and parts[0] == "status":
            return self.send_body(int(parts[1]), b"", None, write_body)
        if parts == ["redirect"]:
            self.send_response(302)
            self.send_header("Location", query.get("to", "/"))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if len(parts) == 2 and parts[0] == "slow":
            size = int(parts[1])
            chunks = max(1, int(query.get("chunks", "4")))
            gap = int(query.get("gap", "100")) / 1000.0
            body = body_of(size)
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            step = (size + chunks - 1) // chunks
            for i in range(0, size, step):
                self.wfile.write(body[i:i + step])
                self.wfile.flush()
                if i + step < size:
                    time.sleep(gap)
            return
        if len(parts) == 2 and parts[0] == "stall":
            size = int(parts[1])
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            self.wfile.write(body_of(size)[: size // 2])
            self.wfile.flush()
            # Holds the connection without sending until the client gives up (or 60 s pass).
            self.connection.settimeout(60)
            try:
                self.connection.recv(1)
            except OSError:
                pass
            self.close_connection = True
            return
        self.send_body(404, b"not found", None, write_body)


class Server(ThreadingHTTPServer):
    # Clients opening many connections at once must not see their connection attempts dropped.
    request_queue_size = 128


def main():
    server = Server(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    # Ends when the test closes our stdin (or kills us).
    try:
        sys.stdin.read()
    except KeyboardInterrupt:
        pass
    server.shutdown()


if __name__ == "__main__":
    main()
