"""Writes device messages to one connection's socket in the shape a knob asks for.

Threading: any thread may send (the connection's reader for replies, the control channel for
pushes, the scheduler for late replies); one lock keeps messages whole and in order. The socket
is non-blocking; a send that cannot go on for the send time-out, or that is aborted because
the connection is being reset, raises ConnectionGone.
"""

import random
import selectors
import threading
import time

from . import wire
from .waiting import ready_sockets


class ConnectionGone(Exception):
    pass


class MessageWriter:
    def __init__(self, sock, knob, log_out, seed: int):
        """knob(name) reads the connection's knobs; log_out(outgoing, writes, extra) records
        a message just before its bytes go out and returns the record's sequence number."""
        self._sock = sock
        self._knob = knob
        self._log_out = log_out
        self._random = random.Random(seed)
        self.lock = threading.RLock()
        self._queue: list = []
        self._closed = False
        self._abort = False

    def send(self, outgoing: wire.Outgoing) -> int | None:
        """Sends (or, when coalescing, queues) one message; returns its log sequence number,
        None while it waits in the coalescing queue."""
        data = outgoing.header().pack() + outgoing.payload
        with self.lock:
            self._check_open()
            mode = self._knob("writer")
            if mode["mode"] == "coalesce":
                self._queue.append(outgoing)
                if len(self._queue) >= mode["count"]:
                    self._flush_locked()
                return None
            self._flush_locked()
            if mode["mode"] == "dribble":
                pieces = self._dribble_pieces(data, mode["chunk"], mode["lead"])
                seq = self._log_out(outgoing, len(pieces), {})
                for index, piece in enumerate(pieces):
                    if index:
                        time.sleep(mode["pause_ms"] / 1000)
                    self._send_all(piece)
                return seq
            seq = self._log_out(outgoing, 1, {})
            self._send_all(data)
            return seq

    def send_raw(self, data: bytes, log) -> int:
        """Bytes that need not form a message; log() records them."""
        with self.lock:
            self._check_open()
            self._flush_locked()
            seq = log()
            self._send_all(data)
            return seq

    def flush(self) -> int:
        with self.lock:
            self._check_open()
            return self._flush_locked()

    def abort(self) -> None:
        """Makes a send in progress give up (the connection is being reset)."""
        self._abort = True

    def mark_closed(self) -> None:
        """Called with the lock held, before the socket is closed."""
        self._closed = True
        self._queue.clear()

    def _check_open(self) -> None:
        if self._closed or self._abort:
            raise ConnectionGone("connection closed")

    def _flush_locked(self) -> int:
        queued, self._queue = self._queue, []
        if not queued:
            return 0
        for outgoing in queued:
            self._log_out(outgoing, 1, {"coalesced": len(queued)})
        self._send_all(b"".join(o.header().pack() + o.payload for o in queued))
        return len(queued)

    def _dribble_pieces(self, data: bytes, chunk, lead: int) -> list[bytes]:
        pieces = [data[:lead]] if lead else []
        pos = len(pieces[0]) if pieces else 0
        while pos < len(data):
            size = chunk if isinstance(chunk, int) else self._random.randint(chunk[0], chunk[1])
            pieces.append(data[pos:pos + size])
            pos += size
        return pieces

    def _send_all(self, data: bytes) -> None:
        view = memoryview(data)
        deadline = time.monotonic() + self._knob("send_timeout_ms") / 1000
        while view:
            if self._abort:
                raise ConnectionGone("connection reset while sending")
            try:
                sent = self._sock.send(view)
                view = view[sent:]
                continue
            except BlockingIOError:
                pass
            except OSError as error:
                raise ConnectionGone(str(error)) from None
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise ConnectionGone("send timed out: the peer does not read")
            ready_sockets([self._sock], selectors.EVENT_WRITE, min(remaining, 0.1))
