"""A listening socket of the device with its accept behaviour.

Modes: "normal" accepts every connection; "refuse" closes the listener, so connects are
refused at once; "stall" listens with backlog 0, never accepts, and fills the accept queue
itself, so the kernel drops further SYNs and a client's connect waits for its time-out.
The port stays the same across mode changes.

Threading: set_mode and stop are called from control threads under the listener's lock; the
accept thread only accepts and hands sockets to on_accept.
"""

import selectors
import socket
import sys
import threading

from .waiting import ready_sockets

MODES = ("normal", "refuse", "stall")
_FILLERS = 8


class Listener:
    def __init__(self, family: int, host: str, on_accept):
        self.family = family
        self.host = host
        self.port = 0
        self.mode = "normal"
        self.rcvbuf: int | None = None
        self._on_accept = on_accept
        self._lock = threading.Lock()
        self._sock: socket.socket | None = None
        self._fillers: list[socket.socket] = []
        self._thread: threading.Thread | None = None
        self._wake_r, self._wake_w = socket.socketpair()

    def start(self) -> int:
        self.set_mode("normal", None)
        return self.port

    def set_mode(self, mode: str, rcvbuf: int | None) -> None:
        with self._lock:
            self._stop_accepting()
            self.mode = mode
            self.rcvbuf = rcvbuf
            if mode == "normal":
                self._open(64)
                self._thread = threading.Thread(target=self._accept_loop, args=(self._sock,),
                                                name=f"accept-{self.port}", daemon=True)
                self._thread.start()
            elif mode == "stall":
                self._open(0)
                self._fill_queue()

    def stop(self) -> None:
        with self._lock:
            self._stop_accepting()
        self._wake_r.close()
        self._wake_w.close()

    def _open(self, backlog: int) -> None:
        sock = socket.socket(self.family, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if self.rcvbuf:
            # inherited by accepted sockets, so the window is small from the handshake on
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, self.rcvbuf)
        sock.bind((self.host, self.port))
        sock.listen(backlog)
        self.port = sock.getsockname()[1]
        self._sock = sock

    def _fill_queue(self) -> None:
        """Connects to ourselves until a connect no longer completes: the queue is full."""
        for _ in range(_FILLERS):
            filler = socket.socket(self.family, socket.SOCK_STREAM)
            filler.setblocking(False)
            self._fillers.append(filler)
            try:
                filler.connect((self.host, self.port))
            except BlockingIOError:
                pass
            if not ready_sockets([filler], selectors.EVENT_WRITE, 0.2):
                return
        print("devicesim: accept queue did not fill; connects may still succeed",
              file=sys.stderr)

    def _stop_accepting(self) -> None:
        if self._thread:
            self._wake_w.send(b"x")
            self._thread.join(5)
            self._thread = None
            try:
                while self._wake_r.recv(4096, socket.MSG_DONTWAIT):
                    pass
            except BlockingIOError:
                pass
        for filler in self._fillers:
            filler.close()
        self._fillers.clear()
        if self._sock:
            self._sock.close()
            self._sock = None

    def _accept_loop(self, sock: socket.socket) -> None:
        while True:
            if self._wake_r in ready_sockets([sock, self._wake_r]):
                return
            try:
                client, address = sock.accept()
            except OSError:
                continue
            client.setblocking(False)
            client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self._on_accept(client, f"{address[0]}:{address[1]}")
