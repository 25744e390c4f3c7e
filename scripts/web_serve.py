#!/usr/bin/env python3
"""Serves the web build (scripts/web --serve). The page's threads need shared memory, which a
browser gives only to a secure context (https, or http://localhost) that is cross-origin isolated:
every answer carries the two headers that make it so, and --https serves over TLS with a
certificate made for the purpose, so that a phone on the same network can play.

    web_serve.py FOLDER PORT [BIND] [--backend URL] [--https CERT_DIR] [-q]

BIND defaults to the loopback (127.0.0.1): only this machine can open the page unless another
address is asked for (0.0.0.0 for every one). A file with a fresh FILE.br or FILE.gz beside it
(scripts/web makes them) goes out compressed to a browser that takes that encoding. With
--backend, requests under /backend/ go on to that skirmish-backend server (http://host:port), so
the page reaches it on its own origin, with no cross-origin rules in the way: open the page as
http://HOST:PORT/?backend-url=http://HOST:PORT/backend
"""
import functools
import http.server
import os
import ssl
import subprocess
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

    # The page's own sizes and encodings: (suffix, Content-Encoding), best first.
    ENCODINGS = ((".br", "br"), (".gz", "gzip"))

    def _accepted(self):
        accepted = set()
        for part in (self.headers.get("Accept-Encoding") or "").split(","):
            name, _, params = part.strip().partition(";")
            if params.strip().replace(" ", "") in ("q=0", "q=0.0", "q=0.00", "q=0.000"):
                continue
            accepted.add(name.strip().lower())
        return accepted

    def send_head(self):
        """A precompressed copy where there is one the browser takes, newer than the file."""
        path = self.translate_path(self.path)
        if os.path.isfile(path):
            accepted = self._accepted()
            for suffix, encoding in self.ENCODINGS:
                packed = path + suffix
                if (encoding in accepted and os.path.isfile(packed)
                        and os.path.getmtime(packed) >= os.path.getmtime(path)):
                    f = open(packed, "rb")
                    self.send_response(200)
                    self.send_header("Content-Type", self.guess_type(path))
                    self.send_header("Content-Encoding", encoding)
                    self.send_header("Content-Length", str(os.fstat(f.fileno()).st_size))
                    # The page's loading bar counts the bytes as the browser unpacks them.
                    self.send_header("X-Decoded-Length", str(os.path.getsize(path)))
                    self.send_header("Vary", "Accept-Encoding")
                    self.end_headers()
                    return f
        return super().send_head()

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


def made_certificate(folder):
    """A self-signed certificate for this machine's names, made once into FOLDER."""
    os.makedirs(folder, exist_ok=True)
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    if not (os.path.isfile(cert) and os.path.isfile(key)):
        import socket
        names = {"localhost", socket.gethostname(), socket.getfqdn()}
        addresses = {"127.0.0.1"}
        try:
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
                s.connect(("192.0.2.1", 9))  # no packet leaves: this only picks the outgoing address
                addresses.add(s.getsockname()[0])
        except OSError:
            pass
        alt = ",".join([f"DNS:{n}" for n in sorted(names) if n] + [f"IP:{a}" for a in sorted(addresses)])
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "825",
                        "-subj", "/CN=Skirmish on this machine", "-addext", f"subjectAltName={alt}",
                        "-keyout", key, "-out", cert], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        os.chmod(key, 0o600)
    return cert, key


def main():
    args = sys.argv[1:]
    quiet = "-q" in args
    args = [a for a in args if a != "-q"]
    tls = None
    if "--https" in args:
        i = args.index("--https")
        if i + 1 >= len(args):
            sys.exit("web_serve.py: --https needs the folder for its certificate")
        tls = args[i + 1]
        del args[i:i + 2]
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
    bind = args[2] if len(args) > 2 and args[2] else "127.0.0.1"
    handler = type("PageHandler", (Handler,), {"backend": backend, "quiet": quiet})
    # The certificate is there before the port opens, so nobody is answered without it.
    cert, key = made_certificate(tls) if tls else (None, None)
    server = http.server.ThreadingHTTPServer((bind, port), functools.partial(handler, directory=folder))
    scheme = "http"
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        scheme = "https"
    host = "localhost" if bind in ("127.0.0.1", "::1") else bind
    where = f"{scheme}://{host}:{port}/"
    print(f"serving {folder} on {where} (cross-origin isolated)", flush=True)
    if tls:
        print(f"  certificate {cert}, made here: a browser asks once to accept it", flush=True)
    if bind in ("0.0.0.0", "::"):
        print("  on every address of this machine: open it with this machine's name or address", flush=True)
    if backend:
        print(f"  backend {backend} behind {where}backend: open {where}?backend-url={where}backend", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
