#!/usr/bin/python3
"""Local directory service for the account and address tests, standard library only.

  directory_service.py <cert.pem> <key.pem>

Serves HTTPS on two loopback ports (A and B, for cross-origin redirects) and plain HTTP on a third
(for https->http redirects). Prints port A on the first line, then serves until stdin closes.

Directory API (any listener):
  POST /oauth/token                 password, authorization_code and refresh_token grants
  GET  /api/v1/user/profile         needs a valid bearer token
  GET|PUT /api/v1/user/locker       needs a valid bearer token
  PUT  /api/v1/user/public_key      multipart "public_key"; needs a valid bearer token
  PUT  /api/v1/domains/<id>/public_key   multipart "public_key" and "api_key"
  GET  /api/v1/places/<name>        PLACES below; 404 otherwise
  GET  /api/v1/domains/<id>         DOMAINS below; 404 otherwise
  GET  /api/v1/users/<name>/location
  GET  /redirect/<kind>?to=<path>   307 to the path on: same (this listener), cross (B), http (plain)
  GET  /huge                        8 MiB of JSON
  POST /domain/oauth/token          a domain's own password grant (client_id must be "domain-client")
Control:
  GET  /_ports                      {"a": .., "b": .., "http": ..}
  GET  /_log                        every request so far: method, path, headers, body (latin-1)
  GET  /_reset                      forgets the log and issued tokens, restores the config
  GET  /_config?key=value           token_reply (normal|error|missing_token_type|not_json|empty),
                                    expires_in, refresh_reply (normal|no_refresh_token|error),
                                    session_id, locker_reply (normal|fail|no_data), profile_reply
  GET  /_public_key                 the last uploaded public key (DER)
"""
import base64
import email.parser
import email.policy
import json
import secrets
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, unquote, urlsplit

LOCK = threading.Lock()
PORTS = {}
USERS = {"alice": "p&ss=+ wörd", "visitor": "visitor"}
DOMAIN_ID = "8f6a1d2e-4b3c-4d5e-9f60-718293a4b5c6"
ICE_DOMAIN_ID = "1f6a1d2e-4b3c-4d5e-9f60-718293a4b5c6"
PLACES = {
    "myplace": {"id": "11111111-2222-4333-8444-555555555555", "name": "myplace", "path": "/1,2,3/0,0,0,1",
                "domain": {"id": DOMAIN_ID, "network_address": "127.0.0.1", "network_port": 40104,
                           "name": "mydomain"}},
    "offline": {"name": "offline", "online": False, "domain": {"id": DOMAIN_ID}},
    "nopath": {"name": "nopath", "domain": {"id": DOMAIN_ID, "network_address": "127.0.0.1"}},
    "iceplace": {"name": "iceplace", "domain": {"id": ICE_DOMAIN_ID, "ice_server_address": "ice.example.test"}},
    "nodomain": {"name": "nodomain"},
}
DOMAINS = {
    DOMAIN_ID: {"id": DOMAIN_ID, "name": "mydomain", "network_address": "127.0.0.1", "network_port": 40104},
}
DEFAULT_CONFIG = {"token_reply": "normal", "expires_in": "86400", "refresh_reply": "normal", "session_id": "",
                  "locker_reply": "normal", "profile_reply": "normal"}


def fresh_state():
    return {"log": [], "tokens": {}, "refresh": {}, "config": dict(DEFAULT_CONFIG),
            "locker": {"home_location": "zorb://home/1,2,3"}, "public_key": b"", "api_key": None}


STATE = fresh_state()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def reply(self, code, body, content_type="application/json", headers=None):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        session = STATE["config"]["session_id"]
        if session and self.path.startswith("/api/"):
            self.send_header("ZBM-SessionID", session)
        for key, value in (headers or {}).items():
            self.send_header(key, value)
        self.end_headers()
        self.wfile.write(body)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def record(self, body):
        with LOCK:
            STATE["log"].append({"method": self.command, "path": self.path, "listener": self.server.name,
                                 "headers": {k: v for k, v in self.headers.items()},
                                 "body": body.decode("latin-1")})

    def bearer_user(self):
        auth = self.headers.get("Authorization", "")
        if not auth.startswith("Bearer "):
            return None
        return STATE["tokens"].get(auth[len("Bearer "):])

    def issue(self, user, with_refresh=True):
        token = secrets.token_urlsafe(24)
        reply = {"access_token": token, "token_type": "Bearer", "expires_in": int(STATE["config"]["expires_in"])}
        STATE["tokens"][token] = user
        if with_refresh:
            refresh = secrets.token_urlsafe(24)
            STATE["refresh"][refresh] = user
            reply["refresh_token"] = refresh
        return reply

    def do_GET(self):
        self.handle_any(b"")

    def do_PUT(self):
        self.handle_any(self.read_body())

    def do_POST(self):
        self.handle_any(self.read_body())

    def do_DELETE(self):
        self.handle_any(b"")

    def handle_any(self, body):
        url = urlsplit(self.path)
        path, query = url.path, parse_qs(url.query)
        if path.startswith("/_"):
            return self.control(path, query)
        self.record(body)
        with LOCK:
            return self.route(path, query, body)

    def control(self, path, query):
        global STATE
        with LOCK:
            if path == "/_ports":
                return self.reply(200, PORTS)
            if path == "/_log":
                return self.reply(200, STATE["log"])
            if path == "/_reset":
                STATE = fresh_state()
                return self.reply(200, {})
            if path == "/_config":
                for key, values in query.items():
                    STATE["config"][key] = values[0]
                return self.reply(200, STATE["config"])
            if path == "/_public_key":
                return self.reply(200, STATE["public_key"], "application/octet-stream")
        return self.reply(404, {})

    def route(self, path, query, body):
        config = STATE["config"]
        if path == "/oauth/token" and self.command == "POST":
            return self.token(parse_qs(body.decode(), keep_blank_values=True, strict_parsing=False))
        if path == "/domain/oauth/token" and self.command == "POST":
            form = parse_qs(body.decode(), keep_blank_values=True)
            field = lambda name: form.get(name, [""])[0]
            if field("client_id") == "domain-client" and USERS.get(field("username")) == field("password"):
                return self.reply(200, {"access_token": "domain-" + secrets.token_hex(8),
                                        "refresh_token": "domain-refresh", "expires_in": 60, "token_type": "Bearer"})
            return self.reply(401, {"error": "invalid_grant", "error_description": "bad credentials"})
        if path.startswith("/redirect/"):
            kind = path[len("/redirect/"):]
            target = query.get("to", ["/"])[0]
            host = {"same": "https://127.0.0.1:%d" % self.server.server_port,
                    "cross": "https://127.0.0.1:%d" % PORTS["b"],
                    "http": "http://127.0.0.1:%d" % PORTS["http"]}[kind]
            return self.reply(307, b"", headers={"Location": host + target})
        if path == "/huge":
            return self.reply(200, b'{"status":"success","data":"' + b"x" * (8 << 20) + b'"}')
        if path.startswith("/api/v1/places/"):
            place = PLACES.get(unquote(path[len("/api/v1/places/"):]))
            if place is None:
                return self.reply(404, {"status": "fail"})
            return self.reply(200, {"status": "success", "data": {"place": place}})
        if path.startswith("/api/v1/domains/") and self.command == "GET":
            domain = DOMAINS.get(unquote(path[len("/api/v1/domains/"):]).lower())
            if domain is None:
                return self.reply(404, {"status": "fail"})
            return self.reply(200, {"status": "success", "data": {"domain": domain}, "domain": domain})
        if path.startswith("/api/v1/users/") and path.endswith("/location"):
            name = unquote(path[len("/api/v1/users/"):-len("/location")])
            if name not in USERS:
                return self.reply(404, {"status": "fail"})
            return self.reply(200, {"status": "success", "data": {"location": {
                "path": "/5,5,5/0,0,0,1", "online": True, "domain": DOMAINS[DOMAIN_ID]}}})

        user = self.bearer_user()
        if path.endswith("/public_key") and self.command == "PUT":
            if user is None:
                return self.reply(401, {"status": "fail", "message": "not signed in"})
            parts = self.multipart(body)
            if "public_key" not in parts:
                return self.reply(400, {"status": "fail"})
            STATE["public_key"] = parts["public_key"]
            STATE["api_key"] = parts.get("api_key")
            return self.reply(200, {"status": "success"})
        if user is None:
            return self.reply(401, {"status": "fail", "message": "not signed in"})
        if path == "/api/v1/user/profile":
            if config["profile_reply"] != "normal":
                return self.reply(200, {"status": "fail"})
            return self.reply(200, {"status": "success", "data": {"user": {
                "username": user, "xmpp_password": "xmpp-" + user, "discourse_api_key": "forum-" + user}}})
        if path == "/api/v1/user/locker":
            if self.command == "PUT":
                STATE["locker"] = json.loads(body)["locker"]
                return self.reply(200, {"status": "success"})
            if config["locker_reply"] == "fail":
                return self.reply(500, {"status": "fail"})
            if config["locker_reply"] == "no_data":
                return self.reply(200, {"status": "success"})
            return self.reply(200, {"status": "success", "data": STATE["locker"]})
        return self.reply(404, {"status": "fail"})

    def multipart(self, body):
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + self.headers["Content-Type"].encode() + b"\r\n\r\n" + body)
        parts = {}
        for part in message.iter_parts():
            name = part.get_param("name", header="content-disposition")
            parts[name] = part.get_payload(decode=True)
        return parts

    def token(self, form):
        config = STATE["config"]
        field = lambda name: form.get(name, [""])[0]
        grant = field("grant_type")
        if grant == "refresh_token":
            user = STATE["refresh"].get(field("refresh_token"))
            if config["refresh_reply"] == "error" or user is None:
                return self.reply(400, {"error": "invalid_grant", "error_description": "unknown refresh token"})
            return self.reply(200, self.issue(user, config["refresh_reply"] != "no_refresh_token"))
        mode = config["token_reply"]
        if mode == "not_json":
            return self.reply(200, b"<html>not a token</html>", "text/html")
        if mode == "empty":
            return self.reply(200, b"")
        user = None
        if grant == "password" and field("username"):
            user = field("username") if USERS.get(field("username")) == field("password") else None
        elif grant == "password" and (field("oculus_nonce") or field("steam_auth_ticket")):
            user = "visitor"
        elif grant == "authorization_code" and field("code") == "good-code":
            user = "alice"
        if mode == "error" or user is None:
            return self.reply(401, {"error": "invalid_grant", "error_description": "bad credentials"})
        reply = self.issue(user)
        if mode == "missing_token_type":
            del reply["token_type"]
        return self.reply(200, reply)


def serve(name, context):
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.name = name
    if context:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_port


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    PORTS["a"] = serve("a", context)
    PORTS["b"] = serve("b", context)
    PORTS["http"] = serve("http", None)
    print(PORTS["a"], flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
