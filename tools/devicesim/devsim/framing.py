"""Cuts device messages out of a received byte stream.

Payloads stream through a SHA-256 hash (and optionally into a sink file), so a message of
any size costs memory only for the part that is kept: its first bytes always, the whole
payload only up to the keep limit.
"""

import dataclasses
import hashlib
import time

from . import wire

HEAD_BYTES = 64


@dataclasses.dataclass
class IncomingMessage:
    header: wire.Header
    payload: bytes | None  # the whole payload when it was kept
    head: bytes
    sha256: str
    sink_path: str | None
    t: float
    watched: dict | None = None  # what a payload watcher found (see FrameReader)

    @property
    def command(self) -> int:
        return self.header.command

    @property
    def length(self) -> int:
        return self.header.length


@dataclasses.dataclass
class BadMagic:
    raw_header: bytes
    t: float


class _PayloadCollector:
    def __init__(self, header: wire.Header, keep_limit: int, sink_path: str | None, watcher):
        self.header = header
        self._watcher = watcher
        self.received = 0
        self._hash = hashlib.sha256()
        self._head = bytearray()
        self._kept = bytearray() if header.length <= keep_limit else None
        self._sink_path = sink_path
        self._sink = open(sink_path, "wb") if sink_path else None

    def add(self, chunk: memoryview) -> None:
        self.received += len(chunk)
        self._hash.update(chunk)
        if len(self._head) < HEAD_BYTES:
            self._head += chunk[:HEAD_BYTES - len(self._head)]
        if self._kept is not None:
            self._kept += chunk
        if self._sink:
            self._sink.write(chunk)
        if self._watcher:
            self._watcher.add(chunk)

    def finish(self) -> IncomingMessage:
        self.close()
        payload = bytes(self._kept) if self._kept is not None else None
        watched = self._watcher.result() if self._watcher else None
        return IncomingMessage(self.header, payload, bytes(self._head), self._hash.hexdigest(),
                               self._sink_path, time.monotonic(), watched)

    def close(self) -> None:
        if self._sink:
            self._sink.close()
            self._sink = None


class FrameReader:
    """Incremental parser of one connection's incoming bytes.

    keep_limit() and sink_path(header) are asked per message so that knobs apply at once;
    ignore_bad_magic() decides whether a header with a wrong magic is skipped (True) or
    ends the stream (False). watcher(header) may return an object whose add(chunk) sees the
    payload as it streams and whose result() becomes the message's "watched" findings: how
    payloads too large to keep are inspected.
    """

    def __init__(self, keep_limit, sink_path, ignore_bad_magic, watcher=lambda header: None):
        self._keep_limit = keep_limit
        self._sink_path = sink_path
        self._ignore_bad_magic = ignore_bad_magic
        self._watcher = watcher
        self._header_bytes = bytearray()
        self._collector: _PayloadCollector | None = None
        self.broken = False

    def feed(self, data: bytes) -> list:
        events = []
        view = memoryview(data)
        pos = 0
        while pos < len(view) and not self.broken:
            if self._collector is None:
                pos = self._take_header(view, pos, events)
            else:
                pos = self._take_payload(view, pos, events)
        return events

    def partial(self) -> dict | None:
        """What an unfinished message had when the stream ended, or None."""
        if self._collector is not None:
            return {"header": True, "command": self._collector.header.command,
                    "length": self._collector.header.length,
                    "received": self._collector.received}
        if self._header_bytes:
            return {"header": False, "received": len(self._header_bytes)}
        return None

    def close(self) -> None:
        if self._collector is not None:
            self._collector.close()

    def _take_header(self, view: memoryview, pos: int, events: list) -> int:
        piece = view[pos:pos + wire.HEADER_SIZE - len(self._header_bytes)]
        self._header_bytes += piece
        pos += len(piece)
        if len(self._header_bytes) < wire.HEADER_SIZE:
            return pos
        raw = bytes(self._header_bytes)
        self._header_bytes.clear()
        header = wire.Header.unpack(raw)
        if header.magic != wire.MAGIC:
            events.append(BadMagic(raw, time.monotonic()))
            self.broken = not self._ignore_bad_magic()
            return pos
        self._collector = _PayloadCollector(header, self._keep_limit(), self._sink_path(header),
                                            self._watcher(header))
        if header.length == 0:
            events.append(self._finish())
        return pos

    def _take_payload(self, view: memoryview, pos: int, events: list) -> int:
        collector = self._collector
        piece = view[pos:pos + collector.header.length - collector.received]
        collector.add(piece)
        pos += len(piece)
        if collector.received == collector.header.length:
            events.append(self._finish())
        return pos

    def _finish(self) -> IncomingMessage:
        message = self._collector.finish()
        self._collector = None
        return message
