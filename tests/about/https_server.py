#!/usr/bin/python3
"""HTTPS test server for the update check, on 127.0.0.1 only.

Prints its port on the first line of standard output, logs each request as one JSON line, and ends
by itself after --lifetime seconds or when standard input closes, whichever comes first.

The first path segment chooses the behaviour for the file named by the rest:
  files      HEAD with Content-Length; GET sends the body in 64 KiB pieces 10 ms apart
  nohead     HEAD answered 405, GET as files
  headerror  HEAD answered 503, GET as files
  nolength   neither HEAD nor GET announce a length
  cut        GET of a .zip announces the full length, sends half of the body and hangs up
  redirect   302 to the same file under files, setting a cookie
  to-SERVER  302 to the same file under files on SERVER (HOST:PORT), setting two cookies: one for
             the host alone, one with a Domain attribute naming the host the request was sent to
  insecure   302 to the same file under files at the same host and port over plain http
  loop       302 to the same file under loop, without end; the query "n=K" counts the redirects

The generated modes serve a name that lies in the served folder as under files and make up the body
of any other as it is sent, in 64 KiB pieces at full speed: for a ".ver" name "2,15", a line break
and filler lines; for any other name byte k is ((k // 65536 + k % 65536) * 7) % 251. N is a count
of bytes.
  sized-N          HEAD and GET announce N; GET sends N bytes
  unsized-N        nothing announced; GET sends N bytes
  unsized-endless  nothing announced; GET sends without end
  huge             HEAD and GET announce 1 TiB; GET sends without end
  hugeget-N        HEAD announces N; GET announces 1 TiB and sends without end
  lying-N          HEAD announces N; GET announces nothing and sends without end
  overrun-N        HEAD and GET announce N; GET sends without end
  trickle-N        HEAD and GET announce N; GET sends 1 KiB each 100 ms (its bytes are not the pattern)
  paced-N          HEAD and GET announce N; GET sends N bytes with a pause of 20 ms after each MiB, so that
                   a client on a busy machine sees the transfer go on
"Without end" lasts until the client hangs up. When a generated GET ends, one JSON line goes to
--sent-log: the path, the bytes handed to the connection ("sent") and whether all were sent
("complete").
"""
import argparse
import http.server
import json
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse

CHUNK = 64 * 1024
TIB = 1 << 40
PATTERN = bytes((i * 7) % 251 for i in range(CHUNK + 251))
NEWS = b"more news\n" * (CHUNK // 10 + 1)
VERSION_START = (b"2,15\n" + NEWS)[:CHUNK]


def generated_mode(mode):
    """(length HEAD announces, length GET announces, bytes GET sends) of a generated mode, None
    where nothing is announced or the body has no end; None for any other mode."""
    kind, _, count = mode.partition("-")
    n = int(count) if count.isdigit() else None
    if kind == "unsized" and (n is not None or count == "endless"):
        return None, None, n
    if kind == "huge" and not count:
        return TIB, TIB, None
    if n is None:
        return None
    return {"sized": (n, n, n), "hugeget": (n, TIB, None), "lying": (n, None, None),
            "overrun": (n, n, None), "trickle": (n, n, n), "paced": (n, n, n)}.get(kind)


def generated_piece(name, index):
    if name.endswith(".ver"):
        return VERSION_START if index == 0 else NEWS[:CHUNK]
    start = index % 251
    return PATTERN[start:start + CHUNK]


class State:
    def __init__(self, args, listener):
        self.root = args.root
        self.log_path = args.log
        self.close_after = args.close_after
        self.sent_log_path = args.sent_log
        self.listener = listener
        self.lock = threading.Lock()
        self.requests = 0

    def count_and_log(self, handler):
        with self.lock:
            self.requests += 1
            entry = {"method": handler.command, "path": handler.path,
                     "headers": {k.lower(): v for k, v in handler.headers.items()}}
            with open(self.log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")
            if self.requests == self.close_after:
                close_listener(self.listener)

    def log_sent(self, path, sent, complete):
        with self.lock:
            with open(self.sent_log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps({"path": path, "sent": sent, "complete": complete}) + "\n")


def close_listener(listener):
    try:
        listener.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    listener.close()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    state = None  # set per connection

    def log_message(self, *args):
        pass

    def route(self):
        parts = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path).split("/")
        if len(parts) < 3:
            return None, None
        return parts[1], os.path.join(self.state.root, os.path.basename(parts[-1]))

    def do_HEAD(self):
        self.state.count_and_log(self)
        mode, name = self.route()
        if mode == "redirect":
            return self.redirect()
        if mode and mode.startswith("to-"):
            return self.redirect_away(mode[3:])
        if mode in ("insecure", "loop"):
            return self.redirect_plainly(mode)
        if mode == "nohead":
            return self.status_only(405)
        if mode == "headerror":
            return self.status_only(503)
        generated = generated_mode(mode or "")
        if generated and name and not os.path.isfile(name):
            return self.start_body(generated[0])
        if not name or not os.path.isfile(name):
            return self.status_only(404)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if mode != "nolength":
            self.send_header("Content-Length", str(os.path.getsize(name)))
        self.end_headers()

    def do_GET(self):
        self.state.count_and_log(self)
        mode, name = self.route()
        if mode == "redirect":
            return self.redirect()
        if mode and mode.startswith("to-"):
            return self.redirect_away(mode[3:])
        if mode in ("insecure", "loop"):
            return self.redirect_plainly(mode)
        generated = generated_mode(mode or "")
        if generated and name and not os.path.isfile(name):
            self.start_body(generated[1])
            return self.send_generated(name, generated[2], mode.startswith("trickle-"), mode.startswith("paced-"))
        if not name or not os.path.isfile(name):
            return self.status_only(404)
        with open(name, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if mode != "nolength":
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        cut = mode == "cut" and name.endswith(".zip")
        if cut:
            body = body[: len(body) // 2]
        for start in range(0, len(body), CHUNK):
            self.wfile.write(body[start:start + CHUNK])
            self.wfile.flush()
            time.sleep(0.01)
        if cut:
            self.connection.shutdown(socket.SHUT_RDWR)

    def start_body(self, length):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.end_headers()

    def send_generated(self, name, total, trickle=False, paced=False):
        sent = 0
        complete = False
        try:
            index = 0
            while total is None or sent < total:
                piece = generated_piece(name, index)
                if trickle:
                    piece = piece[:1024]
                    self.wfile.flush()
                    time.sleep(0.1)
                if total is not None:
                    piece = piece[:total - sent]
                self.wfile.write(piece)
                sent += len(piece)
                index += 1
                if paced and sent % (1 << 20) < len(piece):
                    self.wfile.flush()
                    time.sleep(0.02)
            self.wfile.flush()
            complete = True
        except (ssl.SSLError, OSError):
            pass  # the client hung up
        finally:
            self.state.log_sent(self.path, sent, complete)

    def redirect(self):
        target = self.path.replace("/redirect/", "/files/", 1)
        self.send_response(302)
        self.send_header("Location", target)
        self.send_header("Set-Cookie", "trelvani=42; Path=/")
        self.send_header("Content-Length", "0")
        self.end_headers()

    def redirect_away(self, server):
        name = urllib.parse.urlsplit(self.path).path.rsplit("/", 1)[-1]
        host = self.headers.get("Host", "").rsplit(":", 1)[0]
        self.send_response(302)
        self.send_header("Location", f"https://{server}/files/{name}")
        self.send_header("Set-Cookie", "trelvani=42; Path=/")
        self.send_header("Set-Cookie", f"trelvani-domain=43; Domain={host}; Path=/")
        self.send_header("Content-Length", "0")
        self.end_headers()

    def redirect_plainly(self, mode):
        if mode == "loop":
            url = urllib.parse.urlsplit(self.path)
            hop = int(urllib.parse.parse_qs(url.query).get("n", ["0"])[0]) + 1
            target = f"{url.path}?n={hop}"
        else:
            target = "http://" + self.headers.get("Host", "") + self.path.replace("/insecure/", "/files/", 1)
        self.send_response(302)
        self.send_header("Location", target)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def status_only(self, code):
        self.send_response(code)
        self.send_header("Content-Length", "0")
        self.end_headers()


def serve(connection, address, context, state):
    try:
        tls = context.wrap_socket(connection, server_side=True)
    except (ssl.SSLError, OSError):
        connection.close()
        return
    try:
        handler = type("BoundHandler", (Handler,), {"state": state})
        handler(tls, address, None)
    except (ssl.SSLError, OSError):
        pass
    finally:
        try:
            tls.close()
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--sent-log", required=True)
    parser.add_argument("--lifetime", type=float, default=60)
    parser.add_argument("--close-after", type=int, default=-1,
                        help="stop listening while the N-th request is answered (0: at once)")
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    listener = socket.create_server(("127.0.0.1", 0))
    state = State(args, listener)
    port = listener.getsockname()[1]
    if args.close_after == 0:
        close_listener(listener)  # before the port is told, so no client can get in first
    print(port, flush=True)

    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    while True:
        try:
            connection, address = listener.accept()
        except OSError:
            break
        threading.Thread(target=serve, args=(connection, address, context, state), daemon=True).start()
    # Answers in progress may still finish; the lifetime timer or stdin ends the process.
    threading.Event().wait()


if __name__ == "__main__":
    main()
