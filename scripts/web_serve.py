#!/usr/bin/env python3
"""Serves the web build (scripts/web --serve). The page's threads need shared memory, which a
browser gives only to a page that is cross-origin isolated: every answer carries the two headers
that make it so.

    web_serve.py FOLDER PORT [BIND] [--backend URL] [-q]

BIND defaults to all addresses, so a phone on the same network can open the page. With --backend,
requests under /backend/ go on to that skirmish-backend server (http://host:port), so the page
reaches it on its own origin, with no cross-origin rules in the way: open the page as
http://HOST:PORT/?backend-url=http://HOST:PORT/backend
"""
import functools
import http.server
import sys
import urllib.error
import urllib.request

# Only what the backend's protocol uses is passed on, both ways.
FORWARDED_REQUEST = ("Content-Type", "Authorization", "X-Title-Id")
FORWARDED_ANSWER = ("Content-Type",)


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript", ".data": "application/octet-stream"}
    backend = None
    quiet = False

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, fmt, *args):
        if not self.quiet:
            super().log_message(fmt, *args)

    def _proxy(self, method):
        if not self.backend:
            self.send_error(404, "no backend behind this server (--backend URL)")
            return
        length = int(self.headers.get("Content-Length") or 0)
        if length > 16 << 20:
            self.send_error(413)
            return
        body = self.rfile.read(length) if length else None
        target = self.backend + self.path[len("/backend"):]
        req = urllib.request.Request(target, data=body, method=method)
        for h in FORWARDED_REQUEST:
            if self.headers.get(h):
                req.add_header(h, self.headers[h])
        try:
            with urllib.request.urlopen(req, timeout=15) as res:
                status, headers, data = res.status, res.headers, res.read()
        except urllib.error.HTTPError as e:
            status, headers, data = e.code, e.headers, e.read()
        except (urllib.error.URLError, OSError) as e:
            self.send_error(502, f"the backend at {self.backend} did not answer: {e}")
            return
        self.send_response(status)
        for h in FORWARDED_ANSWER:
            if headers.get(h):
                self.send_header(h, headers[h])
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path.startswith("/backend/"):
            self._proxy("GET")
        else:
            super().do_GET()

    def do_POST(self):
        if self.path.startswith("/backend/"):
            self._proxy("POST")
        else:
            self.send_error(405)


def main():
    args = sys.argv[1:]
    quiet = "-q" in args
    args = [a for a in args if a != "-q"]
    backend = None
    if "--backend" in args:
        i = args.index("--backend")
        if i + 1 >= len(args) or not args[i + 1].startswith(("http://", "https://")):
            sys.exit("web_serve.py: --backend needs an http:// or https:// URL")
        backend = args[i + 1].rstrip("/")
        del args[i:i + 2]
    if len(args) < 2 or not args[1].isdigit():
        sys.exit("usage: web_serve.py FOLDER PORT [BIND] [--backend URL] [-q]")
    folder, port = args[0], int(args[1])
    bind = args[2] if len(args) > 2 else ""
    handler = type("PageHandler", (Handler,), {"backend": backend, "quiet": quiet})
    server = http.server.ThreadingHTTPServer((bind, port), functools.partial(handler, directory=folder))
    where = f"http://{bind or 'localhost'}:{port}/"
    print(f"serving {folder} on {where} (cross-origin isolated)", flush=True)
    if backend:
        print(f"  backend {backend} behind {where}backend: open {where}?backend-url={where}backend", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
