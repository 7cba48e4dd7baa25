"""The replay connection: record search, playback control and frame reads over the
recording catalogue (set_catalogue).

600 / 609  search files / alarm segments: answers of the same command, each a result and
           28-byte items, the last item flagged (knob replay_search shapes them)
601        play a time range, pushed: 204 blocks follow the reply
610        play a time range for reading: blocks come only through 611
602        pause (u32: non-zero pauses, 0 resumes); 604 speed (i32 k: 2^k times the normal
           rate, 0 normal, k within -4..4); 605 seek (u32 flag, record time: the first block
           at or after the time, flag 1 back to the key frame before it); 606 step (u32 on,
           u32 back: one block per step; on 0 leaves stepping); 603 stop, no reply
611        read the next block (128 zero bytes): answer 611 with the block, or at the end
           (and without a playback) with the no-record result and no payload
At the end of a pushed playback the device sends a 607 notice (knob replay_play).

Defining the role registers it in place of the plain replay role.
"""

import struct
import threading

from . import knobs, wire
from .checks import RequestCheck
from .payloads import DescriptionError, integer
from .roles import handles
from .stream_ops import decode_record_time, format_time, record_time
from .stream_roles import ReplayRole
from .streamer import StreamSettings, Streamer
from .media import Entry, KEY
from .writer import ConnectionGone

DATA = 201
REPLAY_FRAME = 204
REPLAY_DATA = 205
SEARCH_RECORD = 600
PLAY_RECORD = 601
PAUSE_PLAY = 602
STOP_PLAY = 603
PLAY_SPEED = 604
SEEK_PLAY = 605
STEP_PLAY = 606
REPLAY_NOTICE = 607
REPLAY_DONE = 608
SEARCH_SEGMENT = 609
PLAY_RECORD_EX = 610
READ_FRAME = 611

ITEM_SIZE = 28
READ_REQUEST_SIZE = 128
# the device's result when a search finds nothing or a read finds no further block
NO_RECORD = 0x80008F13
MAX_SPEED_STEP = 4
# the most rounds of a repeated search (a flood; bounded, as the simulator logs every answer)
MAX_REPEAT = 100000


def _search_knob(value):
    """{"per_answer": n, "last": "final" | "none" | item index, "fail": {"answer", "result"},
    "trailing": bytes after the items, "delay_ms": between answers, "empty_first": bool,
    "none_result": result when nothing matches, "repeat": the matching items n times over
    (a device that floods answers)}"""
    if not isinstance(value, dict):
        raise DescriptionError("replay_search must be an object")
    last = value.get("last", "final")
    if last not in ("final", "none"):
        last = integer(value, "last", 0, 16)
    fail = value.get("fail")
    if fail is not None:
        if not isinstance(fail, dict):
            raise DescriptionError("fail must be {answer, result}")
        fail = {"answer": integer(fail, "answer", 0, 16), "result": integer(fail, "result", 0, 32)}
    per_answer = integer(value, "per_answer", 4, 16)
    if per_answer < 1:
        raise DescriptionError("per_answer must be at least 1")
    return {"per_answer": per_answer, "last": last, "fail": fail,
            "trailing": knobs._count(0, ITEM_SIZE - 1)(value.get("trailing", 0)),
            "delay_ms": knobs._count(0, 60000)(value.get("delay_ms", 0)),
            "empty_first": knobs._bool(value.get("empty_first", False)),
            "repeat": knobs._count(1, MAX_REPEAT)(value.get("repeat", 1)),
            "none_result": integer(value, "none_result", NO_RECORD, 32)}


def _play_knob(value):
    """{"rate": null (time stamps) | 0 (fast) | blocks a second, "extras": a 201 and a 205
    before the first block, "value": bytes 20-23 of each 204 (null: percent played),
    "completion": 608 to answer play requests with 608, "refuse_ex": result for 610,
    "notice": 607 at the end, "none_result": result when nothing plays}"""
    if not isinstance(value, dict):
        raise DescriptionError("replay_play must be an object")
    completion = value.get("completion")
    if completion not in (None, REPLAY_DONE):
        raise DescriptionError("completion must be null or 608")

    def optional(key, bits):
        return None if value.get(key) is None else integer(value, key, 0, bits)

    return {"rate": optional("rate", 16), "extras": knobs._bool(value.get("extras", False)),
            "value": optional("value", 32), "completion": completion,
            "refuse_ex": optional("refuse_ex", 32),
            "notice": knobs._bool(value.get("notice", True)),
            "none_result": integer(value, "none_result", NO_RECORD, 32)}


knobs.DEFINITIONS.update({
    "replay_search": (_search_knob({}), _search_knob),
    "replay_play": (_play_knob({}), _play_knob),
})


def item_bytes(item, source: int, last: bool) -> bytes:
    return (struct.pack("<BBHIBBH", item.channel, item.stream, item.record_type, item.value,
                        1 if last else 0, source, 0) +
            record_time(item.begin) + record_time(item.end))


class CatalogueReplayRole(ReplayRole):
    def __init__(self, connection, device):
        super().__init__(connection, device)
        self._lock = threading.Lock()
        self._streamer: Streamer | None = None
        self._pushed = False
        self._start_pending = False

    # --- requests ---------------------------------------------------------------------------

    def _query(self, message) -> dict | None:
        """The 28-byte record query; None (with its violations noted) when it is malformed."""
        check = RequestCheck(message.payload or b"", "record query")
        if not check.size(ITEM_SIZE):
            message.note("violations", check.violations)
            return None
        data = check.data
        check.u32(4, "item value", (0,))
        check.u8(8, "last-item flag", (0,))
        check.zeros(10, 12, "reserved")
        begin, begin_problems = decode_record_time(data[12:20])
        end, end_problems = decode_record_time(data[20:28])
        for problem in begin_problems + end_problems:
            check.fail(problem)
        query = {"channel": data[0], "stream": data[1], "source": data[9],
                 "type": struct.unpack_from("<H", data, 2)[0], "begin": begin, "end": end}
        message.note("decoded", dict(query, begin=begin and format_time(begin),
                                     end=end and format_time(end)))
        if check.violations or begin is None or end is None:
            message.note("violations", check.violations)
            return None
        return query

    def _items(self, kind: str, query: dict) -> list:
        wanted = query["type"]
        return sorted((item for item in self.connection.sim.streams.items(kind)
                       if item.channel == query["channel"] and item.stream == query["stream"]
                       and (wanted in (0, 0xFFFF) or item.record_type & wanted)
                       and item.begin <= query["end"] and item.end >= query["begin"]),
                      key=lambda item: item.begin)

    def _malformed(self, command: int) -> wire.Outgoing:
        return wire.Outgoing(command=command, result=self.device.refusal("malformed"))

    @handles(SEARCH_RECORD, SEARCH_SEGMENT)
    def search(self, message):
        query = self._query(message)
        if query is None:
            return self._malformed(message.command)
        kind = "file" if message.command == SEARCH_RECORD else "segment"
        shape = self.connection.knob("replay_search")
        answers = self._answers(message.command, self._items(kind, query), query["source"], shape)
        delay = shape["delay_ms"] / 1000
        answers[0].followers = [(delay, answer) for answer in answers[1:]]
        return answers[0]

    @staticmethod
    def _answers(command: int, items: list, source: int, shape: dict) -> list[wire.Outgoing]:
        if not items:
            return [wire.Outgoing(command=command, result=shape["none_result"])]
        items = items * shape["repeat"]
        last = {"final": len(items) - 1, "none": None}.get(shape["last"], shape["last"])
        records = [item_bytes(item, source, index == last) for index, item in enumerate(items)]
        size = shape["per_answer"]
        tail = b"\xab" * shape["trailing"]
        answers = [wire.Outgoing(command=command, payload=b"".join(records[at:at + size]) + tail)
                   for at in range(0, len(records), size)]
        fail = shape["fail"]
        if fail and fail["answer"] < len(answers):
            answers[fail["answer"]].result = fail["result"]
        if shape["empty_first"]:
            answers.insert(0, wire.Outgoing(command=command))
        return answers

    @handles(PLAY_RECORD, PLAY_RECORD_EX)
    def play(self, message):
        query = self._query(message)
        if query is None:
            return self._malformed(message.command)
        shape = self.connection.knob("replay_play")
        reply_command = shape["completion"] or message.command
        if message.command == PLAY_RECORD_EX and shape["refuse_ex"] is not None:
            return wire.Outgoing(command=reply_command, result=shape["refuse_ex"])
        entries = self._range(query)
        self._stop_playback()
        if not entries:
            return wire.Outgoing(command=reply_command, result=shape["none_result"])
        streamer = Streamer(self.connection, entries, StreamSettings(shape["rate"]),
                            self._frame_message(shape["value"]),
                            self._notice if shape["notice"] else None)
        with self._lock:
            self._streamer = streamer
            self._pushed = message.command == PLAY_RECORD
            self._start_pending = self._pushed
        return wire.Outgoing(command=reply_command)

    def _range(self, query: dict) -> list[Entry]:
        """The blocks of the matching files within the range, numbered from 0."""
        entries = [entry for item in self._items("file", query) for entry in item.entries()
                   if query["begin"] <= entry.seconds <= query["end"]]
        return [Entry(e.frame, index, e.ms, e.seconds) for index, e in enumerate(entries)]

    @staticmethod
    def _frame_message(value):
        def make(entry, index, total, block):
            percent = (index + 1) * 100 // total if total else 100
            return wire.Outgoing(command=REPLAY_FRAME, payload=block,
                                 value=percent if value is None else value)
        return make

    def _notice(self) -> None:
        self._send(wire.Outgoing(command=REPLAY_NOTICE))

    def _playback(self, message, check: RequestCheck):
        """The current streamer and the reply command; notes the violations."""
        if check.violations:
            message.note("violations", check.violations)
        with self._lock:
            streamer = self._streamer
        return streamer, self.connection.knob("replay_play")

    def _control_reply(self, message, streamer, shape, check) -> wire.Outgoing:
        command = shape["completion"] or message.command
        if check.violations:
            return self._malformed(command)
        if streamer is None:
            return wire.Outgoing(command=command, result=shape["none_result"])
        return wire.Outgoing(command=command)

    @handles(PAUSE_PLAY)
    def pause(self, message):
        check = RequestCheck(message.payload or b"", "pause")
        value = check.u32(0, "value") if check.size(4) else 0
        message.note("decoded", {"value": value})
        streamer, shape = self._playback(message, check)
        if streamer and not check.violations:
            streamer.set_paused(value != 0)
        return self._control_reply(message, streamer, shape, check)

    @handles(PLAY_SPEED)
    def speed(self, message):
        check = RequestCheck(message.payload or b"", "speed")
        step = struct.unpack("<i", message.payload)[0] if check.size(4) else 0
        step = max(-MAX_SPEED_STEP, min(MAX_SPEED_STEP, step))
        message.note("decoded", {"value": step, "factor": 2.0 ** step})
        streamer, shape = self._playback(message, check)
        if streamer and not check.violations:
            streamer.set_speed(2.0 ** step)
        return self._control_reply(message, streamer, shape, check)

    @handles(SEEK_PLAY)
    def seek(self, message):
        check = RequestCheck(message.payload or b"", "seek")
        flag, when = 0, None
        if check.size(12):
            flag = check.u32(0, "flag", (0, 1))
            when, problems = decode_record_time(message.payload[4:12])
            for problem in problems:
                check.fail(problem)
        streamer, shape = self._playback(message, check)
        position = None
        if streamer and when is not None and not check.violations:
            position = self._seek_position(streamer, when, flag == 1)
            streamer.seek(position)
        message.note("decoded", {"flag": flag, "time": when and format_time(when),
                                 "position": position})
        return self._control_reply(message, streamer, shape, check)

    @staticmethod
    def _seek_position(streamer: Streamer, when: int, to_key: bool) -> int:
        entries = streamer.entries()
        position = next((i for i, e in enumerate(entries) if e.seconds >= when), len(entries))
        if to_key:
            while 0 < position < len(entries) and entries[position].frame.frame_type != KEY:
                position -= 1
        return position

    @handles(STEP_PLAY)
    def step(self, message):
        check = RequestCheck(message.payload or b"", "step")
        on = back = 0
        if check.size(8):
            on = check.u32(0, "first flag", (0, 1))
            back = check.u32(4, "second flag", (0, 1))
        message.note("decoded", {"first": on, "second": back})
        streamer, shape = self._playback(message, check)
        if streamer and not check.violations:
            if on:
                streamer.step(backward=back == 1)
            else:
                streamer.leave_stepping()
        return self._control_reply(message, streamer, shape, check)

    @handles(STOP_PLAY)
    def stop(self, message):
        if message.length:
            message.note("violations", [f"stop: {message.length} payload bytes, expected 0"])
        self._stop_playback()
        return None

    @handles(READ_FRAME)
    def read_frame(self, message):
        check = RequestCheck(message.payload or b"", "frame read")
        if check.size(READ_REQUEST_SIZE):
            check.zeros(0, READ_REQUEST_SIZE, "request")
        if check.violations:
            message.note("violations", check.violations)
        with self._lock:
            streamer = self._streamer
        entry = streamer.next_entry() if streamer else None
        if entry is None:
            return wire.Outgoing(command=READ_FRAME,
                                 result=self.connection.knob("replay_play")["none_result"])
        message.note("decoded", {"number": entry.number})
        return wire.Outgoing(command=READ_FRAME, payload=entry.block(KEY))

    # --- after the reply ----------------------------------------------------------------------

    def settle(self, message, reply):
        super().settle(message, reply)
        if reply is None or reply.result != wire.OK:
            with self._lock:
                self._start_pending = False

    def after_reply(self, reply):
        with self._lock:
            start, self._start_pending = self._start_pending, False
            streamer = self._streamer
        if start and streamer:
            if self.connection.knob("replay_play")["extras"]:
                self._send(wire.Outgoing(command=DATA, payload=b"progress", value=100))
                self._send(wire.Outgoing(command=REPLAY_DATA, payload=bytes(range(16)), value=7))
            streamer.start()

    def _send(self, outgoing: wire.Outgoing) -> None:
        try:
            self.connection.writer.send(outgoing)
        except ConnectionGone:
            pass  # the connection ended; its close is in the log

    def _stop_playback(self) -> None:
        with self._lock:
            streamer, self._streamer = self._streamer, None
            self._start_pending = False
        if streamer:
            streamer.stop()

    def stream_status(self) -> dict | None:
        with self._lock:
            streamer, pushed = self._streamer, self._pushed
        if streamer is None:
            return None
        return dict(streamer.status(), mode="push" if pushed else "pull")

    def closed(self):
        self._stop_playback()
        super().closed()
