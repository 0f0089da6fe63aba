#!/usr/bin/env python3
"""A local HTTPS server for the updater's end-to-end test.

Usage: https_server.py CERT KEY ROOT LOG

Serves the files under ROOT on 127.0.0.1 at a free port, which it prints as
its first line of output. ROOT/redirects.json, when present, maps request
paths to redirect targets (answered with 302). Every request's path and
User-Agent are appended to LOG. The server stops when its standard input closes (the test ended or
died) and in any case after 120 seconds.
"""
import http.server
import json
import os
import ssl
import sys
import threading

cert, key, root, log_path = sys.argv[1:5]
log_lock = threading.Lock()


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)

    def do_GET(self):
        with log_lock, open(log_path, "a", encoding="utf-8") as log:
            log.write(f"{self.path} {self.headers.get('User-Agent')}\n")
        redirects_file = os.path.join(root, "redirects.json")
        if os.path.exists(redirects_file):
            with open(redirects_file, encoding="utf-8") as f:
                target = json.load(f).get(self.path)
            if target:
                self.send_response(302)
                self.send_header("Location", target)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
        super().do_GET()

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
print(server.server_address[1], flush=True)

stopper = threading.Timer(120, lambda: os._exit(0))
stopper.daemon = True
stopper.start()
sys.stdin.read()
os._exit(0)
