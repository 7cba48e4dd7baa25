#!/usr/bin/env python3
"""A WebSocket client of its own (RFC 6455, standard library only): the
independent peer of the host's command server in tests.

    ws_peer.py URL [--ca FILE] [--cert FILE --key FILE] [--origin O]
               [--protocol P] [--tls-version 1.2|1.3]

Prints JSON lines on standard output: first the handshake,
{"status": 101, "headers": {...}} (header names in lower case) or
{"error": "..."}, then {"text": "..."} for every text frame and
{"binary": "<hex>"} for a binary one, and {"closed": code} at the end.
Each line of standard input is a JSON string sent as one text frame, or
{"binary": "<hex>"} for a binary frame, or {"raw": "<hex>"} for bytes sent
as they are; the end of the input sends a close frame. Exit status 0 when
the handshake gave 101."""

import argparse
import base64
import hashlib
import json
import os
import socket
import ssl
import struct
import sys
import threading
import urllib.parse

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
out_lock = threading.Lock()


def emit(record):
    with out_lock:
        sys.stdout.write(json.dumps(record) + "\n")
        sys.stdout.flush()


def connect(args):
    url = urllib.parse.urlsplit(args.url)
    host = url.hostname
    port = url.port or (443 if url.scheme == "wss" else 80)
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_STREAM)
    sock.settimeout(30)
    sock.connect((host, port))
    if url.scheme == "wss":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.load_verify_locations(args.ca)
        if args.tls_version:
            version = {"1.2": ssl.TLSVersion.TLSv1_2, "1.3": ssl.TLSVersion.TLSv1_3}
            context.minimum_version = context.maximum_version = version[args.tls_version]
        if args.cert:
            context.load_cert_chain(args.cert, args.key)
        sock = context.wrap_socket(sock, server_hostname="localhost")
    return sock, url


def handshake(sock, url, args):
    key = base64.b64encode(os.urandom(16)).decode()
    host = url.netloc
    lines = ["GET %s HTTP/1.1" % (url.path or "/"), "Host: %s" % host, "Upgrade: websocket",
             "Connection: Upgrade", "Sec-WebSocket-Key: %s" % key, "Sec-WebSocket-Version: 13"]
    if args.origin:
        lines.append("Origin: %s" % args.origin)
    if args.protocol:
        lines.append("Sec-WebSocket-Protocol: %s" % args.protocol)
    sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(4096)
        if not chunk:
            raise ConnectionError("closed during the handshake")
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    status_line, *header_lines = head.decode("latin-1").split("\r\n")
    status = int(status_line.split()[1])
    headers = {}
    for line in header_lines:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    if status == 101:
        accept = base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()
        if headers.get("sec-websocket-accept") != accept:
            raise ConnectionError("wrong Sec-WebSocket-Accept")
    return status, headers, rest


def frame(opcode, payload):
    mask = os.urandom(4)
    length = len(payload)
    if length < 126:
        head = struct.pack("!BB", 0x80 | opcode, 0x80 | length)
    elif length < 65536:
        head = struct.pack("!BBH", 0x80 | opcode, 0x80 | 126, length)
    else:
        head = struct.pack("!BBQ", 0x80 | opcode, 0x80 | 127, length)
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


class Reader:
    def __init__(self, sock, rest):
        self.sock = sock
        self.data = rest

    def take(self, n):
        while len(self.data) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed")
            self.data += chunk
        part, self.data = self.data[:n], self.data[n:]
        return part

    def messages(self):
        """Yields (opcode, payload) of whole messages; fragments are joined."""
        parts, first = [], None
        while True:
            b0, b1 = self.take(2)
            if b1 & 0x80:
                raise ValueError("a server frame is masked")
            length = b1 & 0x7F
            if length == 126:
                length = struct.unpack("!H", self.take(2))[0]
            elif length == 127:
                length = struct.unpack("!Q", self.take(8))[0]
            payload = self.take(length)
            opcode = b0 & 0x0F
            if opcode >= 8:
                yield opcode, payload
                continue
            if opcode != 0:
                first = opcode
            parts.append(payload)
            if b0 & 0x80:
                yield first, b"".join(parts)
                parts = []


def read_loop(sock, reader, send_lock):
    code = None
    try:
        for opcode, payload in reader.messages():
            if opcode == 1:
                emit({"text": payload.decode("utf-8")})
            elif opcode == 2:
                emit({"binary": payload.hex()})
            elif opcode == 9:
                with send_lock:
                    sock.sendall(frame(10, payload))
            elif opcode == 8:
                code = struct.unpack("!H", payload[:2])[0] if len(payload) >= 2 else 1005
                break
    except (ConnectionError, OSError, ValueError) as error:
        if code is None:
            code = "error: %s" % error
    emit({"closed": code})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("url")
    parser.add_argument("--ca")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--origin")
    parser.add_argument("--protocol")
    parser.add_argument("--tls-version")
    args = parser.parse_args()
    try:
        sock, url = connect(args)
        status, headers, rest = handshake(sock, url, args)
    except (OSError, ConnectionError, ssl.SSLError) as error:
        emit({"error": str(error)})
        return 1
    emit({"status": status, "headers": headers})
    if status != 101:
        return 1
    sock.settimeout(None)
    send_lock = threading.Lock()
    reader = threading.Thread(target=read_loop, args=(sock, Reader(sock, rest), send_lock))
    reader.start()
    try:
        for line in sys.stdin:
            if not line.strip():
                continue
            item = json.loads(line)
            with send_lock:
                if isinstance(item, str):
                    sock.sendall(frame(1, item.encode("utf-8")))
                elif "binary" in item:
                    sock.sendall(frame(2, bytes.fromhex(item["binary"])))
                else:
                    sock.sendall(bytes.fromhex(item["raw"]))
        with send_lock:
            sock.sendall(frame(8, struct.pack("!H", 1000)))
    except OSError:
        pass
    reader.join()
    return 0


if __name__ == "__main__":
    sys.exit(main())
