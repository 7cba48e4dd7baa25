"""The control channel: JSON lines over a local TCP port.

Each request is one JSON object on one line with an "op" and optional "id"; each response is
one line {"id": ..., "ok": true, "result": ...} or {"id": ..., "ok": false, "error": text}.
A response may carry "_after", a callable run once the response has been sent (shutdown).
Threading: one thread per control client, so a client blocked in wait_for does not hold up
another; handle() must be thread-safe.
"""

import json
import socket
import sys
import threading
import traceback

from .waiting import ready_sockets


class ControlServer:
    def __init__(self, handle):
        self._handle = handle
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(16)
        self.port = self._sock.getsockname()[1]
        self._wake_r, self._wake_w = socket.socketpair()
        self._lock = threading.Lock()
        self._clients: list[socket.socket] = []
        self._threads: list[threading.Thread] = []
        self._accept_thread = threading.Thread(target=self._accept_loop, name="control",
                                               daemon=True)

    def start(self) -> None:
        self._accept_thread.start()

    def stop(self) -> None:
        """Closes the port and every client; waits for their threads (a thread that is
        answering the shutdown request itself is not waited for)."""
        self._wake_w.send(b"x")
        self._accept_thread.join(5)
        with self._lock:
            for client in self._clients:
                try:
                    client.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            threads = list(self._threads)
        for thread in threads:
            if thread is not threading.current_thread():
                thread.join(5)
        self._sock.close()
        self._wake_r.close()
        self._wake_w.close()

    def _accept_loop(self) -> None:
        while True:
            if self._wake_r in ready_sockets([self._sock, self._wake_r]):
                return
            try:
                client, _ = self._sock.accept()
            except OSError:
                continue
            thread = threading.Thread(target=self._serve, args=(client,), name="control-client",
                                      daemon=True)
            with self._lock:
                self._clients.append(client)
                self._threads.append(thread)
            thread.start()

    def _serve(self, client: socket.socket) -> None:
        with client, client.makefile("rb") as reader:
            for line in reader:
                if not line.strip():
                    continue
                response = self._respond(line)
                after = response.pop("_after", None)
                try:
                    client.sendall(json.dumps(response).encode("utf-8") + b"\n")
                except OSError:
                    return
                finally:
                    if after:
                        after()

    def _respond(self, line: bytes) -> dict:
        try:
            request = json.loads(line)
        except ValueError as error:
            return {"id": None, "ok": False, "error": f"not JSON: {error}"}
        if not isinstance(request, dict):
            return {"id": None, "ok": False, "error": "a request must be a JSON object"}
        try:
            return dict(self._handle(request), id=request.get("id"))
        except Exception as error:
            traceback.print_exc(file=sys.stderr)
            return {"id": request.get("id"), "ok": False, "error": f"internal error: {error}"}
