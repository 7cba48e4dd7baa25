"""What flows on the live stream connections once they are open.

preview  command-200 blocks from the stream settings of its channel and stream (set_stream),
         started after the open reply or by stream_start; the options control 304
talk     every 202 block from the client is checked as a talk packet; optional echo
serial   every 203 payload is echoed or answered with scripted bytes
picture  a 700 request is answered with a 201: a 4-byte prefix and a JPEG picture

Defining these subclasses registers them in place of the plain stream roles.
"""

import struct
import threading
import time

from . import knobs, media, wire
from .checks import RequestCheck
from .media import FRAME_HEADER_SIZE
from .payloads import DescriptionError
from .roles import handles
from .stream_roles import PictureRole, PreviewRole, SerialRole, TalkRole
from .streamer import StreamSettings, Streamer
from .writer import ConnectionGone

LIVE_FRAME = 200
DATA = 201
TALK_DATA = 202
SERIAL_DATA = 203
CAPTURE_PICTURE = 700
PREVIEW_CONTROL_SIZE = 16
SNAPSHOT_REQUEST_SIZE = 4

# the talk packet the library carries for the player control: 30 ms of G.711 A-law, 8 kHz mono
TALK_CODEC, TALK_CHANNELS, TALK_BITS, TALK_RATE = 3, 1, 16, 8000
TALK_STEP_MS, TALK_BYTES = 30, 240
SECONDS_SLACK = 86400  # the packet's wall-clock seconds, allowing for any time zone


DEFAULT_TALK_PACKET = {"bytes": TALK_BYTES, "first_number": 0}


def _talk_packet(value):
    """{"bytes": n, "first_number": n}: the talk block's payload size and first frame number."""
    if not isinstance(value, dict) or set(value) - set(DEFAULT_TALK_PACKET):
        raise DescriptionError("talk_packet takes bytes and first_number")
    merged = dict(DEFAULT_TALK_PACKET, **value)
    if not all(isinstance(v, int) and 0 <= v <= 0xFFFFFFFF for v in merged.values()):
        raise DescriptionError("talk_packet values must be u32")
    return merged


def _answer(value):
    """"echo", "none", or {"hex": bytes} answered to every serial message."""
    if value in ("echo", "none"):
        return value
    if isinstance(value, dict) and isinstance(value.get("hex"), str):
        try:
            bytes.fromhex(value["hex"])
        except ValueError:
            raise DescriptionError("bad hex") from None
        return value
    raise DescriptionError('expected "echo", "none" or {"hex": ...}')


knobs.DEFINITIONS.update({
    # a preview answers 304: not at all, header-only, or with a payload (the library closes)
    "preview_control_reply": ("none", knobs._choice("none", "header", "payload")),
    # the talk role sends every talk block back
    "talk_echo": (False, knobs._bool),
    # what a talk block must carry: payload bytes and the first frame number
    "talk_packet": (dict(DEFAULT_TALK_PACKET), _talk_packet),
    # what the serial role answers to each 203
    "serial_answer": ("echo", _answer),
    # the snapshot answer: the JPEG, a 3-byte payload, a 10-byte payload (6-byte picture), none
    "picture_answer": ("jpeg", knobs._choice("jpeg", "short", "ten", "none")),
})


class StreamingMixin:
    """Runs one Streamer on the role's connection; the programme comes from stream settings."""

    stream_command = LIVE_FRAME

    def _streaming_init(self):
        self._stream_lock = threading.Lock()
        self._streamer: Streamer | None = None

    def start_stream(self, plan, first_block_sent=None) -> None:
        """Starts sending; with first_block_sent, the first block goes out on the calling
        thread and first_block_sent() runs before the streamer's thread takes over."""
        entries, next_round = plan.begin()
        streamer = Streamer(self.connection, entries, StreamSettings(plan.rate, plan.key_type),
                            lambda entry, index, total, block: wire.Outgoing(
                                command=self.stream_command, payload=block),
                            next_round=next_round)
        self.stop_stream()
        with self._stream_lock:
            self._streamer = streamer
        if first_block_sent:
            try:
                streamer.send_next_now()
            finally:
                first_block_sent()
        streamer.start()

    def stop_stream(self) -> None:
        with self._stream_lock:
            streamer, self._streamer = self._streamer, None
        if streamer:
            streamer.stop()

    def stream_status(self) -> dict | None:
        with self._stream_lock:
            streamer = self._streamer
        return streamer.status() if streamer else None


class LivePreviewRole(StreamingMixin, PreviewRole):
    def __init__(self, connection, device):
        super().__init__(connection, device)
        self._streaming_init()
        self._pending = None
        self.options = None

    def settle(self, message, reply):
        super().settle(message, reply)
        if message.command != self.open_command or reply is None or reply.result != wire.OK:
            return
        data = message.payload or b""
        plan = self.connection.sim.streams.plan_for(self.name, data[0], data[1])
        if plan is None or plan.start != "open":
            return
        self._pending = plan
        if plan.same_write:  # the reply waits for the first block: both go in one write
            self._set_writer({"mode": "coalesce", "count": 2})

    def after_reply(self, reply):
        plan, self._pending = self._pending, None
        if plan is not None:
            self.start_stream(plan, self._end_same_write if plan.same_write else None)

    def _set_writer(self, value) -> None:
        self.connection.sim.knobs.set({"conn": self.connection.id}, {"writer": value})

    def _end_same_write(self) -> None:
        """Back to single writes; a reply still held (no first block) goes out alone."""
        self._set_writer(None)
        try:
            self.connection.writer.flush()
        except ConnectionGone:
            pass

    def closed(self):
        self.stop_stream()
        super().closed()

    @handles(wire.CONTROL)
    def preview_control(self, message):
        """Options a, b, c as bytes 0-2 (each 0 or 1), bytes 3-15 zero; no reply awaited."""
        check = RequestCheck(message.payload or b"", "preview control")
        if check.size(PREVIEW_CONTROL_SIZE):
            self.options = [check.u8(i, f"option {'abc'[i]}", (0, 1)) for i in range(3)]
            check.zeros(3, PREVIEW_CONTROL_SIZE, "reserved")
            message.note("decoded", {"options": self.options})
        if check.violations:
            message.note("violations", check.violations)
        answer = self.connection.knob("preview_control_reply")
        if answer == "none":
            return None
        return wire.Outgoing(command=wire.CONTROL, payload=b"\0\0\0\0" if answer == "payload"
                             else b"")


class TalkSinkRole(TalkRole):
    """Checks each talk block as the player control writes it: frame header marker, type 0
    (bit 7 free), codec 3, mono, 16 bits, 8000 Hz, frame numbers from the talk_packet knob's
    first number (0) without gaps, time stamps 30 ms apart, the wall clock, and the knob's
    payload bytes (240) exactly filling the block."""

    def __init__(self, connection, device):
        super().__init__(connection, device)
        self._next_number = None
        self._last_ms = None

    @handles(TALK_DATA)
    def talk_data(self, message):
        data = message.payload
        if data is None:
            message.note("violations", ["talk block too large to check"])
            return None
        check = RequestCheck(data, "talk block")
        if len(data) < FRAME_HEADER_SIZE:
            check.fail(f"{len(data)} bytes, shorter than a frame header")
        else:
            self._check_header(media.parse_frame_header(data), len(data), check, message)
        if check.violations:
            message.note("violations", check.violations)
        if self.connection.knob("talk_echo"):
            return wire.Outgoing(command=TALK_DATA, payload=data)
        return None

    def _check_header(self, header: dict, size: int, check: RequestCheck, message) -> None:
        expected = {"mark": media.FRAME_MARK, "codec": TALK_CODEC,
                    "field18": TALK_CHANNELS | TALK_BITS << 8, "field20": TALK_RATE, "rate": 0,
                    "length": size - FRAME_HEADER_SIZE}
        for name, value in expected.items():
            if header[name] != value:
                check.fail(f"{name} is {header[name]:#x}, expected {value:#x}")
        if header["type"] & 0x7F != media.AUDIO:
            check.fail(f"frame type is {header['type']:#x}, expected 0")
        packet = self.connection.knob("talk_packet")
        if header["length"] != packet["bytes"]:
            check.fail(f"payload length is {header['length']}, expected {packet['bytes']}")
        expected_number = (packet["first_number"] if self._next_number is None
                           else self._next_number)
        if header["number"] != expected_number:
            check.fail(f"frame number is {header['number']}, expected {expected_number}")
        if self._last_ms is not None:
            expected_ms = (self._last_ms + TALK_STEP_MS) & 0xFFFFFFFF
            if header["ms"] != expected_ms:
                check.fail(f"time stamp is {header['ms']}, expected {expected_ms}")
        if abs(header["seconds"] - time.time()) > SECONDS_SLACK:
            check.fail(f"seconds {header['seconds']} is not the current time")
        self._next_number = header["number"] + 1
        self._last_ms = header["ms"]
        message.note("decoded", {k: header[k] for k in ("type", "number", "ms", "seconds",
                                                        "length")})


class SerialEchoRole(SerialRole):
    @handles(SERIAL_DATA)
    def serial_data(self, message):
        answer = self.connection.knob("serial_answer")
        if answer == "none":
            return None
        payload = (message.payload or b"") if answer == "echo" else bytes.fromhex(answer["hex"])
        return wire.Outgoing(command=SERIAL_DATA, payload=payload)


class SnapshotRole(PictureRole):
    """Answers 700 (byte 0 and byte 1 of the caller, bytes 2-3 zero) with a 201 whose
    payload is the prefix (byte 0, byte 1, channel, 0) and the fixture JPEG."""

    def __init__(self, connection, device):
        super().__init__(connection, device)
        self._channel = 0

    def open(self, message):
        if message.payload:
            self._channel = message.payload[0]
        return super().open(message)

    @handles(CAPTURE_PICTURE)
    def capture(self, message):
        check = RequestCheck(message.payload or b"", "snapshot request")
        if not check.size(SNAPSHOT_REQUEST_SIZE):
            message.note("violations", check.violations)
            return None
        first, second = message.payload[0], message.payload[1]
        check.zeros(2, 4, "reserved")
        message.note("decoded", {"first": first, "second": second})
        if check.violations:
            message.note("violations", check.violations)
        answer = self.connection.knob("picture_answer")
        prefix = struct.pack("<BBBB", first, second, self._channel, 0)
        if answer == "none":
            return None
        if answer == "short":
            return wire.Outgoing(command=DATA, payload=prefix[:3])
        if answer == "ten":
            return wire.Outgoing(command=DATA, payload=prefix + b"PICTUR")
        return wire.Outgoing(command=DATA, payload=prefix + media.fixture_bytes("snapshot.jpg"))
