"""One accepted connection: its reader thread, framing, role, dispatch and delivery.

Threading: the reader thread owns the socket: it reads, dispatches requests to the role, and
is the only one that closes the socket. Other threads ask it to close, reset, pause or resume
through request methods that wake it; they send through the connection's MessageWriter.
"""

import hashlib
import os
import selectors
import socket
import struct
import sys
import threading
import time
import traceback

from . import roles, wire
from .framing import BadMagic, FrameReader, HEAD_BYTES
from .payloads import DescriptionError
from .writer import ConnectionGone, MessageWriter

DRAIN_SECONDS = 2.0  # after our FIN, how long we wait for the peer to close


def header_record(header: wire.Header) -> dict:
    return {"magic": header.magic, "length": header.length, "command": header.command,
            "flags": header.flags, "byte11": header.byte11, "result": header.result,
            "reserved": header.reserved, "value": header.value}


class Connection:
    def __init__(self, sim, sock: socket.socket, conn_id: int, peer: str):
        self.sim = sim
        self.id = conn_id
        self.peer = peer
        self.role: roles.Role | None = None
        self.opened_t = time.monotonic()
        self.closed_t: float | None = None
        self.close_reason: str | None = None
        self.paused = False
        self._sock = sock
        self._close_request: str | None = None
        # a socket pair rather than a pipe: a closed socket object refuses further use, so a
        # late wake-up cannot reach a reused descriptor
        self._wake_r, self._wake_w = socket.socketpair()
        self._wake_r.setblocking(False)
        self._wake_w.setblocking(False)
        self._message_count = 0
        self.writer = MessageWriter(sock, self.knob, self._log_out, sim.seed + conn_id)
        self._frames = FrameReader(lambda: self.knob("keep_limit"), self._sink_path,
                                   lambda: self.knob("on_bad_magic") == "ignore",
                                   self._payload_watcher)
        self._thread = threading.Thread(target=self._run, name=f"conn-{conn_id}", daemon=True)

    @property
    def role_name(self) -> str | None:
        return self.role.name if self.role else None

    @property
    def is_open(self) -> bool:
        return self.closed_t is None

    def knob(self, name: str):
        return self.sim.knobs.get(name, self.id, self.role_name)

    def start(self) -> None:
        self._log_event("accept", peer=self.peer)
        self._thread.start()

    def join(self, timeout: float) -> None:
        self._thread.join(timeout)

    def info(self) -> dict:
        return {"conn": self.id, "role": self.role_name, "peer": self.peer,
                "open": self.is_open, "paused": self.paused, "opened_t": self.opened_t,
                "closed_t": self.closed_t, "close_reason": self.close_reason}

    # --- requests from other threads -------------------------------------------------------

    def send(self, outgoing: wire.Outgoing, description: dict | None = None) -> int | None:
        """Sends a device message; raises ConnectionGone when the connection has ended."""
        if self.role:
            self.role.prepare_push(outgoing, description or {})
        return self.writer.send(outgoing)

    def send_raw(self, data: bytes) -> int:
        def log():
            return self.sim.log.add(self._record("out", raw=True, payload_bytes=len(data),
                                                 head=data[:HEAD_BYTES].hex(),
                                                 sha256=hashlib.sha256(data).hexdigest()))
        return self.writer.send_raw(data, log)

    def request_close(self, how: str) -> None:
        """"close": our FIN, then wait for the peer's; "reset": an RST at once."""
        if how == "reset":
            self._close_request = "reset"
            self.writer.abort()
        elif self._close_request is None:
            self._close_request = "close"
        self._wake()

    def set_reading(self, reading: bool, rcvbuf: int | None = None) -> None:
        if rcvbuf:
            with self.writer.lock:  # the reader closes the socket under this lock
                if self.is_open:
                    self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.paused = not reading
        self._log_event("resumed" if reading else "paused")
        self._wake()

    # --- the reader thread -------------------------------------------------------------------

    def _run(self) -> None:
        reason = "error"
        try:
            reason = self._serve()
        except Exception:
            traceback.print_exc(file=sys.stderr)
        finally:
            self._finish(reason)

    def _serve(self) -> str:
        with selectors.DefaultSelector() as selector:
            selector.register(self._wake_r, selectors.EVENT_READ)
            return self._serve_with(selector)

    def _serve_with(self, selector: selectors.BaseSelector) -> str:
        drain_until = None
        while True:
            if self._close_request == "reset":
                return "sim_reset"
            if self._close_request == "close" and drain_until is None:
                if not self._half_close():
                    return "sim_close"
                drain_until = time.monotonic() + DRAIN_SECONDS
            timeout = None
            if drain_until is not None:
                timeout = drain_until - time.monotonic()
                if timeout <= 0:
                    return "sim_close"
            self._watch_socket(selector, not self.paused or drain_until is not None)
            ready = {key.fileobj for key, _ in selector.select(timeout)}
            if self._wake_r in ready:
                self._drain_wake()
            if self._sock not in ready:
                continue
            try:
                data = self._sock.recv(65536)
            except BlockingIOError:
                continue
            except OSError:
                return "peer_reset"
            if not data:
                return "sim_close" if drain_until is not None else "peer_close"
            if not self._consume(data):
                return "bad_magic"

    def _watch_socket(self, selector: selectors.BaseSelector, watch: bool) -> None:
        watched = self._sock in selector.get_map()
        if watch and not watched:
            selector.register(self._sock, selectors.EVENT_READ)
        elif watched and not watch:
            selector.unregister(self._sock)

    def _half_close(self) -> bool:
        with self.writer.lock:
            try:
                self.writer.flush()
                self._sock.shutdown(socket.SHUT_WR)
                return True
            except (OSError, ConnectionGone):
                return False

    def _finish(self, reason: str) -> None:
        with self.writer.lock:
            self.writer.mark_closed()
            if reason == "sim_reset":
                self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                      struct.pack("ii", 1, 0))
            self._sock.close()
            self.closed_t = time.monotonic()
        self.close_reason = reason
        partial = self._frames.partial()
        self._frames.close()
        self._log_event("closed", reason=reason, **({"partial": partial} if partial else {}))
        self.sim.connection_closed(self)
        self.sim.scheduler.cancel(self.id)
        if self.role:
            self.role.closed()
        self.sim.knobs.forget_conn(self.id)
        self._wake_r.close()
        self._wake_w.close()

    def _wake(self) -> None:
        try:
            self._wake_w.send(b"x")
        except OSError:
            pass  # already woken (buffer full) or the connection has ended

    def _drain_wake(self) -> None:
        try:
            while self._wake_r.recv(4096):
                pass
        except BlockingIOError:
            pass

    # --- incoming messages --------------------------------------------------------------------

    def _consume(self, data: bytes) -> bool:
        for event in self._frames.feed(data):
            if isinstance(event, BadMagic):
                header = wire.Header.unpack(event.raw_header)
                self.sim.log.add(self._record("in", t=event.t, note="bad_magic",
                                              **header_record(header)))
            else:
                self._dispatch(event)
        return not self._frames.broken

    def _dispatch(self, message) -> None:
        notes = {}
        message.note = notes.__setitem__
        if self.role is None and not self._open_role(message):
            self._log_in(message, dict(notes, note="unknown_open"))
            if self.knob("on_unknown_open") == "close":
                self.request_close("close")
            return
        handler = self.role.handler(message.command)
        proposed = handler(self.role, message) if handler else None
        if handler is None:
            notes["unhandled"] = True
        script = self.sim.scripts.take(self.role_name, message.command, self.id)
        reply = proposed
        if script:
            notes["script"] = script.id
            try:
                reply = script.shape(proposed, message.command,
                                     self.role.max_reply_payload(message.command))
            except DescriptionError as error:
                notes["script_error"] = str(error)
        self.role.settle(message, reply)
        violations = notes.pop("violations", []) + roles.header_violations(message.header)
        if violations:
            notes["violations"] = violations
        self._log_in(message, notes)
        self._deliver(reply, script)

    def _open_role(self, message) -> bool:
        role_class = roles.role_for_open(message.command)
        if role_class is None:
            return False
        self.role = role_class(self, self.sim.device)
        self._log_event("role")
        return True

    def _deliver(self, reply: wire.Outgoing | None, script) -> None:
        for extra in script.before if script else ():
            self._send_quietly(extra)
        if script and script.action in ("close", "reset"):
            self.request_close(script.action)
            return
        if reply is None:
            return
        repeat = script.repeat if script else 1
        then = script.then if script else None

        def send():
            for _ in range(repeat):
                self._send_quietly(reply)
            self._send_followers(reply.followers)
            self.role.after_reply(reply)
            if then:
                self.request_close(then)

        if script and script.delay_ms:
            self.sim.scheduler.call_later(script.delay_ms / 1000, send, self.id)
        else:
            send()

    def _send_followers(self, followers: list) -> None:
        """Sends (delay seconds, message) pairs in order; a delay hands the rest to the
        scheduler, so the reader thread never sleeps."""
        for index, (delay, outgoing) in enumerate(followers):
            if delay > 0:
                rest = [(0, outgoing)] + followers[index + 1:]
                self.sim.scheduler.call_later(delay, lambda: self._send_followers(rest), self.id)
                return
            self._send_quietly(outgoing)

    def _send_quietly(self, outgoing: wire.Outgoing) -> None:
        try:
            self.writer.send(outgoing)
        except ConnectionGone:
            pass  # the connection ended meanwhile; its close event is in the log

    # --- records -------------------------------------------------------------------------------

    def _record(self, direction: str, **fields) -> dict:
        record = {"conn": self.id, "role": self.role_name, "dir": direction}
        record.update(fields)
        return record

    def _log_in(self, message, notes: dict) -> None:
        record = self._record("in", t=message.t, **header_record(message.header),
                              head=message.head.hex(), sha256=message.sha256,
                              payload_bytes=message.length)
        if message.sink_path:
            record["sink"] = message.sink_path
        record.update(notes)
        self.sim.log.add(record, message.payload)

    def _log_out(self, outgoing: wire.Outgoing, writes: int, extra: dict) -> int:
        payload = outgoing.payload
        record = self._record("out", **header_record(outgoing.header()),
                              head=payload[:HEAD_BYTES].hex(),
                              sha256=hashlib.sha256(payload).hexdigest(),
                              payload_bytes=len(payload), writes=writes, **extra)
        keep = payload if len(payload) <= self.knob("keep_limit") else None
        return self.sim.log.add(record, keep)

    def _log_event(self, event: str, **fields) -> None:
        self.sim.log.add(self._record("event", event=event, **fields))

    def _payload_watcher(self, header: wire.Header):
        return self.role.payload_watcher(header) if self.role else None

    def _sink_path(self, header: wire.Header) -> str | None:
        sink = self.knob("sink")
        if not sink or header.length < sink["min_length"] or (
                sink["commands"] is not None and header.command not in sink["commands"]):
            return None
        self._message_count += 1
        return os.path.join(sink["dir"], f"conn{self.id}-msg{self._message_count}"
                                         f"-cmd{header.command}.bin")
