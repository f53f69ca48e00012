#!/usr/bin/env python3
"""Serves the built page (build-web/) on loopback, as a host for it must: the right types,
the isolation headers without which a browser gives a page no threads, the gzip copies
where the browser takes them, and no caching of its own (the service worker keeps the
files). tools/web.sh serve runs it; the browser tests start it on a free port."""
import argparse
import http.server
import os
import pathlib
import sys
import threading
import urllib.error
import urllib.parse
import urllib.request

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".wasm": "application/wasm",
    ".data": "application/octet-stream",
    ".webmanifest": "application/manifest+json",
    ".png": "image/png",
    ".svg": "image/svg+xml",
}


def handler_for(root: pathlib.Path, quiet: bool, api=None, isolation=True):
    # A list, so that a test can put a new build in its place (Handler.root[0]).
    roots = [root.resolve()]
    api = api.rstrip("/") if api else None

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):
            if not quiet:
                sys.stderr.write("web: " + (fmt % args) + "\n")

        def do_HEAD(self):
            self.serve(head=True)

        def do_GET(self):
            if not self.forward():
                self.serve(head=False)

        def do_POST(self):
            self.forward() or self.answer(405, b"", "text/plain", False)

        do_PUT = do_PATCH = do_POST

        def forward(self):
            """A request of the game service's API, passed on to the server behind."""
            if not api or not self.path.startswith("/v1/"):
                return False
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else None
            headers = {k: v for k, v in self.headers.items()
                       if k.lower() in ("content-type", "authorization", "accept")}
            req = urllib.request.Request(api + self.path, data=body, headers=headers, method=self.command)
            try:
                with urllib.request.urlopen(req, timeout=15) as r:
                    status, data, kind = r.status, r.read(), r.headers.get("Content-Type", "application/json")
            except urllib.error.HTTPError as e:
                status, data, kind = e.code, e.read(), e.headers.get("Content-Type", "application/json")
            except (urllib.error.URLError, OSError):
                status, data, kind = 502, b'{"code":"ServiceUnavailable","message":"the game server does not answer"}', "application/json"
            self.answer(status, data, kind, False)
            return True

        def serve(self, head):
            path = urllib.parse.urlsplit(self.path).path
            rel = urllib.parse.unquote(path).lstrip("/") or "index.html"
            root = roots[0]
            target = (root / rel).resolve()
            # Only files under the root, of the page's kinds (not the build's own files).
            if (root not in target.parents and target != root or not target.is_file()
                    or target.suffix not in TYPES):
                return self.answer(404, b"not found\n", "text/plain; charset=utf-8", head)
            kind = TYPES[target.suffix]
            encoding = None
            gz = target.with_name(target.name + ".gz")
            if "gzip" in self.headers.get("Accept-Encoding", "") and gz.is_file():
                target, encoding = gz, "gzip"
            self.answer(200, target.read_bytes(), kind, head, encoding)

        def answer(self, status, body, kind, head, encoding=None):
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            if encoding:
                self.send_header("Content-Encoding", encoding)
            if isolation:
                self.send_header("Cross-Origin-Opener-Policy", "same-origin")
                self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
                self.send_header("Cross-Origin-Resource-Policy", "same-origin")
            self.send_header("Cache-Control", "no-cache")
            self.end_headers()
            if not head:
                self.wfile.write(body)

    Handler.roots = roots
    return Handler


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def start(root, port=0, quiet=True, api=None, isolation=True):
    """A server on 127.0.0.1 in a thread of this process; its port is server.server_port.
    isolation=False leaves out the isolation headers, as a plain static host does."""
    server = Server(("127.0.0.1", port), handler_for(pathlib.Path(root), quiet, api, isolation))
    server.roots = server.RequestHandlerClass.roots
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--root", default="build-web", help="the folder to serve (default build-web)")
    ap.add_argument("--port", type=int, default=8765, help="the port on 127.0.0.1 (default 8765)")
    ap.add_argument("--api", default=None,
                    help="a zephrana-server (http://127.0.0.1:8080) to pass /v1/ requests to")
    a = ap.parse_args()
    if not (pathlib.Path(a.root) / "index.html").is_file():
        sys.exit(f"web: no {a.root}/index.html: build it with tools/web.sh")
    server = Server(("127.0.0.1", a.port), handler_for(pathlib.Path(a.root), False, a.api))
    print(f"web: serving {os.path.abspath(a.root)} on http://127.0.0.1:{server.server_port}/ (Ctrl+C stops)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
