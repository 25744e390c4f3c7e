#!/usr/bin/env python3
"""Serves the web build (scripts/web --serve). The page's threads need shared memory, which a
browser gives only to a page that is cross-origin isolated: every answer carries the two headers
that make it so. Usage: web_serve.py FOLDER PORT [BIND] (BIND defaults to all addresses, so a phone
on the same network can open the page)."""
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript", ".data": "application/octet-stream"}

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, fmt, *args):
        if "-q" not in sys.argv:
            super().log_message(fmt, *args)


def main():
    args = [a for a in sys.argv[1:] if a != "-q"]
    if len(args) < 2:
        sys.exit("usage: web_serve.py FOLDER PORT [BIND] [-q]")
    folder, port = args[0], int(args[1])
    bind = args[2] if len(args) > 2 else ""
    server = http.server.ThreadingHTTPServer((bind, port), functools.partial(Handler, directory=folder))
    print(f"serving {folder} on http://{bind or 'localhost'}:{port}/ (cross-origin isolated)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
