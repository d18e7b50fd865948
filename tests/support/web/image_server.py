"""An HTTPS server on loopback that stands in for the web a message links to.

Every GET is answered with the same PNG (a tall picture, so a page that shows
it must grow) and its path appended as one line to the log file, so a test can
count what a message loaded. Writes its port to the ports file once it listens,
and exits when its parent process is gone.
"""

import argparse
import http.server
import os
import ssl
import struct
import threading
import time
import zlib


def png(width, height):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + b"\xd9\x6c\x4b" * width for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def main():
    args = argparse.ArgumentParser()
    args.add_argument("--cert", required=True)
    args.add_argument("--key", required=True)
    args.add_argument("--log", required=True)
    args.add_argument("--ports-file", required=True)
    args.add_argument("--parent", type=int, required=True)
    opts = args.parse_args()
    picture = png(240, 900)
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            with lock, open(opts.log, "a") as log:
                log.write(self.path + "\n")
            self.send_response(200)
            self.send_header("Content-Type", "image/png")
            self.send_header("Content-Length", str(len(picture)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(picture)

        def log_message(self, *_):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(opts.cert, opts.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    with open(opts.ports_file + ".part", "w") as out:
        out.write(str(server.server_address[1]))
    os.rename(opts.ports_file + ".part", opts.ports_file)
    while os.getppid() == opts.parent:
        time.sleep(0.2)


if __name__ == "__main__":
    main()
