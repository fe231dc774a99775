"""HTTPS server on 127.0.0.1 for the updater tests.

usage: python3 -I -S https_server.py CERT KEY ROOT   (prints "PORT <n>" once listening)

  /files/NAME       ROOT/NAME with its Content-Length
  /nolength/NAME    ROOT/NAME in 4 KiB pieces, no length, ended by closing
  /truncate/NAME    announces 100 bytes more than it sends, then closes
  /slow/NAME        ROOT/NAME with its Content-Length, 16 KiB every 20 ms
  /bare/NAME        as /files/, but 400 if the request has headers besides
                    Host and Accept (libcurl's own)
  /silent/ANY       reads the request and never answers
  /stall/NAME       the header and the first byte of ROOT/NAME, then nothing
  /status/CODE      answers CODE (with a short body unless it is 204)
  /redirect/REST    302 to /REST

Every answer closes the connection (HTTP/1.0); the silent ones hold it open
until the client gives up. Only socket, ssl, threading
and time are imported: each test process starts its own server, and http.server's
imports alone would double the start-up time. Exits when its standard input
closes, so a crashed test leaves no server behind.
"""
import os
import socket
import ssl
import sys
import threading
import time

REASONS = {200: "OK", 204: "No Content", 302: "Found", 404: "Not Found", 500: "Internal Server Error"}


def answer(conn, root):
    request = b""
    while b"\r\n\r\n" not in request and len(request) < 65536:
        chunk = conn.recv(4096)
        if not chunk:
            return
        request += chunk
    lines = request.split(b"\r\n\r\n", 1)[0].split(b"\r\n")
    path = lines[0].split(b" ")[1].decode()
    header_names = sorted(line.split(b":", 1)[0].strip().lower() for line in lines[1:])
    parts = path.split("/", 2)
    kind = parts[1] if len(parts) > 1 else ""
    rest = parts[2] if len(parts) > 2 else ""

    def head(code, headers):
        lines = ["HTTP/1.0 %d %s" % (code, REASONS.get(code, "Status"))] + headers + ["", ""]
        conn.sendall("\r\n".join(lines).encode())

    def until_client_leaves():
        while conn.recv(4096):
            pass

    if kind == "silent":
        until_client_leaves()
        return
    if kind == "status":
        code = int(rest)
        body = b"" if code == 204 else b"not this time\n"
        head(code, [] if code == 204 else ["Content-Length: %d" % len(body)])
        conn.sendall(body)
        return
    if kind == "redirect":
        head(302, ["Location: /" + rest, "Content-Length: 0"])
        return
    try:
        with open(os.path.join(root, os.path.basename(rest)), "rb") as f:
            data = f.read()
    except OSError:
        data = None
    if kind == "bare":
        if header_names != [b"accept", b"host"]:
            head(400, ["Content-Length: 0"])
            return
        kind = "files"
    if data is None or kind not in ("files", "nolength", "truncate", "slow", "stall"):
        head(404, ["Content-Length: 0"])
        return
    if kind == "files":
        head(200, ["Content-Length: %d" % len(data)])
        conn.sendall(data)
    elif kind == "slow":
        # Slow enough for a person, or a test, to watch the progress bar move.
        head(200, ["Content-Length: %d" % len(data)])
        for i in range(0, len(data), 16384):
            conn.sendall(data[i:i + 16384])
            time.sleep(0.02)
    elif kind == "stall":
        head(200, ["Content-Length: %d" % len(data)])
        conn.sendall(data[:1])
        until_client_leaves()
    elif kind == "truncate":
        head(200, ["Content-Length: %d" % (len(data) + 100)])
        conn.sendall(data)
    else:
        head(200, [])
        for i in range(0, len(data), 4096):
            conn.sendall(data[i:i + 4096])


def serve(conn, root):
    try:
        answer(conn, root)
    except (OSError, ValueError, IndexError):
        pass
    finally:
        try:
            conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        conn.close()


def accept_loop(listener, context, root):
    while True:
        raw, _ = listener.accept()
        try:
            conn = context.wrap_socket(raw, server_side=True)
        except (OSError, ssl.SSLError):
            raw.close()  # a client that refused our certificate
            continue
        threading.Thread(target=serve, args=(conn, root), daemon=True).start()


def main():
    cert, key, root = sys.argv[1:4]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    threading.Thread(target=accept_loop, args=(listener, context, root), daemon=True).start()
    print("PORT", listener.getsockname()[1], flush=True)
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
