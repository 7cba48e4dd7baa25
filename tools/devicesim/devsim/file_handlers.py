"""Files on the session: the upload (719) and the answers that come back in pieces (727 file
download, 728 text command, 730 raw picture).

An upload is one message of header length = file size + 264: the 264-byte upload head (u32
value, 256-byte name, u32 size) and the file's bytes. It may be many MiB, so a watcher looks
at it as it streams in: it hashes the file bytes and searches them for message headers, which
show that another message was written into the middle of the upload.

Each piece of a multi-piece answer is a message of the request's command whose payload is a
32-byte head (u32 total, u32 last flag, 24 bytes the client does not read) and a chunk of the
data. The piece plan of the command (answers.PiecePlan) shapes them.
"""

import hashlib
import struct

from . import handler_kit as kit
from . import wire
from .answers import generated, register_default
from .checks import RequestCheck
from .session_role import SessionRole

UPLOAD = 719
DOWNLOAD_FILE = 727
REALTIME_CMD = 728
GET_YUV = 730

UPLOAD_HEAD_SIZE = 264
NAME_FIELD = (4, 260)
PIECE_HEAD_SIZE = 32
YUV_REQUEST_SIZE = 16
DEFAULT_SIZES = {DOWNLOAD_FILE: 150000, REALTIME_CMD: 2000, GET_YUV: 64 * 48 * 3 // 2}

# what a message header written by the client looks like inside the upload's bytes
_HEADER_MARK = struct.pack("<I", wire.MAGIC)
_CLIENT_COMMANDS = range(100, 1000)
_PLAUSIBLE_LENGTH = 1 << 28


class UploadWatcher:
    """Splits the upload head from the file bytes, hashes the file bytes and finds headers of
    other messages inside them."""

    def __init__(self, role, header):
        self._head = bytearray()
        self._hash = hashlib.sha256()
        self._file_bytes = 0
        self._offset = 0  # payload bytes seen
        self._tail = b""  # the last bytes of the previous chunk, where a header may start
        self._found: list[dict] = []

    def add(self, chunk) -> None:
        chunk = bytes(chunk)
        take = max(0, min(len(chunk), UPLOAD_HEAD_SIZE - len(self._head)))
        self._head += chunk[:take]
        self._hash.update(chunk[take:])
        self._file_bytes += len(chunk) - take
        self._search(chunk)
        self._offset += len(chunk)

    def _search(self, chunk: bytes) -> None:
        window = self._tail + chunk
        base = self._offset - len(self._tail)
        position = window.find(_HEADER_MARK)
        while 0 <= position <= len(window) - wire.HEADER_SIZE:
            header = wire.Header.unpack(window[position:position + wire.HEADER_SIZE])
            if header.command in _CLIENT_COMMANDS and header.length < _PLAUSIBLE_LENGTH:
                self._found.append({"offset": base + position, "command": header.command,
                                    "length": header.length})
            position = window.find(_HEADER_MARK, position + 1)
        self._tail = window[-(wire.HEADER_SIZE - 1):]

    def result(self) -> dict:
        return {"head": bytes(self._head).hex(), "file_bytes": self._file_bytes,
                "file_sha256": self._hash.hexdigest(), "interleaved": self._found}


def upload(role, message):
    """Answered header-only after the last byte; the findings of the watcher go to the log."""
    watched = message.watched or {}
    check = RequestCheck(bytes.fromhex(watched.get("head", "")), "upload head")
    decoded = {"file_bytes": watched.get("file_bytes", 0),
               "file_sha256": watched.get("file_sha256"),
               "interleaved": watched.get("interleaved", [])}
    if check.size(UPLOAD_HEAD_SIZE):
        start, end = NAME_FIELD
        name = check.text(start, end - start, "name", terminated=False)
        size = check.u32(end, "size")
        decoded.update(value=check.u32(0, "value"), name=kit.text_of(name), size=size)
        if size + UPLOAD_HEAD_SIZE != message.length:
            check.fail(f"size {size} + {UPLOAD_HEAD_SIZE} is not the message length "
                       f"{message.length}")
    for found in decoded["interleaved"]:
        check.fail(f"a {found['command']} message header at payload byte {found['offset']}")
    kit.finish(message, check, decoded)
    return wire.Outgoing(command=UPLOAD)


def _answer_in_pieces(role, command: int, key: str) -> wire.Outgoing:
    store = kit.answers(role)
    messages = pieces(command, store.get(command, key).data, store.plan(command))
    first, rest = messages[0], messages[1:]
    delay = store.plan(command).delay_ms / 1000
    first.followers = [(delay, piece) for piece in rest]
    return first


def pieces(command: int, data: bytes, plan) -> list[wire.Outgoing]:
    """The messages of one answer, in order."""
    chunks = []
    position = 0
    while position < len(data) or not chunks:
        size = plan.sizes[min(len(chunks), len(plan.sizes) - 1)]
        chunks.append(data[position:position + size])
        position += size
    total = len(data) if plan.total is None else plan.total
    messages = []
    for index, chunk in enumerate(chunks):
        if index in plan.empty_at:
            messages.append(wire.Outgoing(command=command))
        if index == plan.fail_at:
            messages.append(wire.Outgoing(command=command, result=plan.fail_result))
            break
        last = index == len(chunks) - 1 and not plan.no_last
        head = struct.pack("<II", total, 1 if last else 0)
        head += bytes([plan.head_fill]) * (PIECE_HEAD_SIZE - len(head))
        messages.append(wire.Outgoing(command=command, payload=head + chunk))
    return messages


def _text_request(what: str, field: str):
    """727 and 728: a text without terminator."""
    def handle(role, message):
        check = kit.check_of(message, what)
        text = check.data
        if not text:
            check.fail("empty text")
        if b"\0" in text:
            check.fail("text holds a NUL")
        if not kit.finish(message, check, {field: kit.text_of(text)}):
            return kit.refused(role, message.command)
        return _answer_in_pieces(role, message.command, kit.text_of(text))
    return handle


def yuv_request(role, message):
    """byte a, byte b, u16 c, 12 zero bytes."""
    check = kit.check_of(message, "raw picture request")
    if not check.size(YUV_REQUEST_SIZE):
        kit.finish(message, check, None)
        return kit.refused(role, GET_YUV)
    check.zeros(4, YUV_REQUEST_SIZE, "tail")
    decoded = {"a": check.data[0], "b": check.data[1], "c": check.u16(2, "c")}
    if not kit.finish(message, check, decoded):
        return kit.refused(role, GET_YUV)
    return _answer_in_pieces(role, GET_YUV, f"{decoded['a']}/{decoded['b']}/{decoded['c']}")


SessionRole.add_handler(UPLOAD, upload)
SessionRole.add_watcher(UPLOAD, UploadWatcher)
SessionRole.add_handler(DOWNLOAD_FILE, _text_request("file download", "path"))
SessionRole.add_handler(REALTIME_CMD, _text_request("text command", "command"))
SessionRole.add_handler(GET_YUV, yuv_request)
for _command, _size in DEFAULT_SIZES.items():
    register_default(_command, lambda key, c=_command, s=_size: generated(c, key, s))
