#!/usr/bin/env python3
"""Local stand-in of the update server, for tests and for trying the suite by hand.

Speaks the version service's HTTP/JSON protocol on 127.0.0.1, records every
request it receives, and answers as its configuration file says.

Start:
    python3 tests/server/kv_update_server.py [--port N] [--config FILE] [--record FILE]
                                             [--tls-cert FILE --tls-key FILE]

--port 0 (the default) picks a free port. The first line written on standard
output is "PORT <n>" once the server listens. Point the library at it with
KIVORA_VERSION_SERVER=http://127.0.0.1:<n> or with "server=" in section
[version] of the installation settings file.

--tls-cert and --tls-key (PEM files) make it speak https instead; its
addresses then begin with https://. Tests make a test certificate authority
and a certificate for 127.0.0.1 signed by it (KvTestServer).

--config names a JSON file that is read again for every request, so a test
can change the answers while the server runs (write it atomically). Missing
file or members: the defaults below. Layout:

    {
      "silent": false,               every request: record it, then never answer
      "routes": {                    by path, without the query
        "/api/ver/setting": {
          "status": 200,             HTTP status (default 200)
          "json": {...},             body: this value as JSON ...
          "text": "...",             ... or this text ...
          "file": "/path",           ... or the bytes of this file
          "chunks": ["..", ".."],    body sent in these chunks (chunked encoding),
                                     each flushed on its own
          "gzip": true,              body compressed, Content-Encoding: gzip
          "stall_after": 10,         send the headers and this many body bytes,
                                     then stay silent
          "silent": true,            record, then never answer
          "headers": {"X-A": "b"}    more header lines
        }
      }
    }

--record names a file to which one JSON object per request is appended (one
line each) before the answer is sent: seq, method, path, query (raw), headers
(a list of [name, value] in the order received), body (UTF-8 text, invalid
bytes replaced), body_b64, json_pairs (for a JSON object body: its top-level
[name, value] pairs in order) and form (for a multipart body: a list of
{name, filename, content}).
"""

import argparse
import base64
import email.parser
import email.policy
import gzip
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

SILENCE_SECONDS = 120
# The version the stand-in offers: above any version the suite builds.
PACKAGE_VERSION = "9.9.9"
PACKAGE_BYTES = b""


def make_package():
    """A real, small Debian package of the suite's name at PACKAGE_VERSION,
    made with dpkg-deb --build. It holds one text file in a scratch folder
    (/var/tmp/kivora-standin-update/) and no maintainer scripts, so even a
    real install would change nothing else (but would replace an installed
    suite by this stand-in: try it with the stand-in agent, see README)."""
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, "root")
        os.makedirs(os.path.join(root, "DEBIAN"))
        folder = os.path.join(root, "var", "tmp", "kivora-standin-update")
        os.makedirs(folder)
        with open(os.path.join(folder, "README.txt"), "w", encoding="utf-8") as f:
            f.write("Installed by the stand-in update server of KivoraScan; nothing else was changed.\n")
        with open(os.path.join(root, "DEBIAN", "control"), "w", encoding="utf-8") as f:
            f.write(
                "Package: scanner-driver-kivora\n"
                "Version: %s\n"
                "Architecture: all\n"
                "Maintainer: Kivora <support@kivora.example>\n"
                "Description: KivoraScan stand-in update\n"
                " Made by the stand-in update server for trying updates.\n" % PACKAGE_VERSION
            )
        out = os.path.join(work, "package.deb")
        subprocess.run(
            ["dpkg-deb", "--root-owner-group", "-Zgzip", "--build", root, out],
            check=True,
            stdout=subprocess.DEVNULL,
        )
        with open(out, "rb") as f:
            return f.read()


def default_routes(base):
    md5 = hashlib.md5(PACKAGE_BYTES).hexdigest()
    return {
        "/api/ver/setting": {
            "json": {"code": 1, "data": {"collapse_switch": 1, "report_switch": 1, "device_info_switch": 1}}
        },
        "/api/ver": {
            "json": {
                "code": 1,
                "data": [
                    {
                        "v": PACKAGE_VERSION,
                        "desc": "Stand-in upgrade",
                        "bug": "Nothing",
                        "full": base + "/files/scanner-driver-kivora.deb",
                        "size": str(len(PACKAGE_BYTES)),
                        "md5": md5,
                    }
                ],
            }
        },
        "/api/bhs": {"json": {"code": 1}},
        "/api/recode": {"json": {"code": 1}},
        "/api/behaviors": {"json": {"code": 1}},
        "/api/coollapse/upload": {"json": {"code": 1, "data": {"url": base + "/crash/stored.dmp"}}},
        "/files/scanner-driver-kivora.deb": {"bytes": PACKAGE_BYTES},
    }


class State:
    def __init__(self, config_path, record_path):
        self.config_path = config_path
        self.record_path = record_path
        self.lock = threading.Lock()
        self.seq = 0
        self.stopping = threading.Event()
        self.base = ""

    def config(self):
        if not self.config_path:
            return {}
        try:
            with open(self.config_path, "rb") as f:
                return json.loads(f.read().decode("utf-8"))
        except (OSError, ValueError):
            return {}

    def record(self, entry):
        with self.lock:
            self.seq += 1
            entry["seq"] = self.seq
            if self.record_path:
                with open(self.record_path, "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry) + "\n")
                    f.flush()


def parse_form(content_type, body):
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body
    )
    parts = []
    if not message.is_multipart():
        return parts
    for part in message.iter_parts():
        payload = part.get_payload(decode=True) or b""
        parts.append(
            {
                "name": part.get_param("name", header="content-disposition"),
                "filename": part.get_filename(),
                "content": payload.decode("utf-8", "replace"),
            }
        )
    return parts


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "KvStandIn/1"

    def log_message(self, fmt, *args):  # keep test output quiet
        pass

    def do_GET(self):
        self.serve()

    def do_POST(self):
        self.serve()

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline().strip().split(b";")[0], 16)
                if size == 0:
                    self.rfile.readline()
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length > 0 else b""

    def serve(self):
        state = self.server.state
        url = urlsplit(self.path)
        body = self.read_body()
        entry = {
            "method": self.command,
            "path": url.path,
            "query": url.query,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("utf-8", "replace"),
            "body_b64": base64.b64encode(body).decode("ascii"),
        }
        try:
            value = json.loads(body.decode("utf-8"), object_pairs_hook=lambda pairs: pairs)
            if isinstance(value, list):
                entry["json_pairs"] = value
        except ValueError:
            pass
        content_type = self.headers.get("Content-Type", "")
        if content_type.startswith("multipart/"):
            entry["form"] = parse_form(content_type, body)

        config = state.config()
        routes = default_routes(state.base)
        routes.update(config.get("routes", {}))
        route = routes.get(url.path)
        state.record(entry)

        if config.get("silent") or (route and route.get("silent")):
            self.stay_silent()
            return
        if route is None:
            self.answer(404, b'{"code":404}', {}, None, False, None)
            return
        if "json" in route:
            payload = json.dumps(route["json"]).encode("utf-8")
        elif "text" in route:
            payload = route["text"].encode("utf-8")
        elif "file" in route:
            with open(route["file"], "rb") as f:
                payload = f.read()
        else:
            payload = route.get("bytes", b"")
        chunks = [c.encode("utf-8") for c in route["chunks"]] if "chunks" in route else None
        self.answer(
            int(route.get("status", 200)),
            payload,
            route.get("headers", {}),
            chunks,
            bool(route.get("gzip")),
            route.get("stall_after"),
        )

    def stay_silent(self):
        self.server.state.stopping.wait(SILENCE_SECONDS)
        self.close_connection = True

    def answer(self, status, payload, headers, chunks, compress, stall_after):
        if compress:
            payload = gzip.compress(payload)
        self.send_response(status)
        content_type = "application/json" if payload[:1] in (b"{", b"[") else "application/octet-stream"
        self.send_header("Content-Type", content_type)
        for name, value in headers.items():
            self.send_header(name, value)
        if compress:
            self.send_header("Content-Encoding", "gzip")
        self.send_header("Connection", "close")
        self.close_connection = True
        if chunks is not None:
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for chunk in chunks:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                self.wfile.flush()
                time.sleep(0.05)
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
            return
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if stall_after is not None:
            self.wfile.write(payload[: int(stall_after)])
            self.wfile.flush()
            self.stay_silent()
            return
        self.wfile.write(payload)
        self.wfile.flush()


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that refuses our certificate, or hangs up, is no error of
        # the server's.
        pass


def main():
    global PACKAGE_BYTES
    parser = argparse.ArgumentParser(description="Stand-in update server")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--config", default="")
    parser.add_argument("--record", default="")
    parser.add_argument("--tls-cert", default="")
    parser.add_argument("--tls-key", default="")
    args = parser.parse_args()

    PACKAGE_BYTES = make_package()
    server = Server((args.host, args.port), Handler)
    scheme = "http"
    if args.tls_cert:
        import ssl

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key or None)
        # The handshake happens on the request's own thread, so a client
        # that never completes it holds up nobody else.
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
        scheme = "https"
    server.state = State(args.config, args.record)
    port = server.server_address[1]
    server.state.base = "%s://%s:%d" % (scheme, args.host, port)
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    finally:
        server.state.stopping.set()
        server.server_close()


if __name__ == "__main__":
    main()
