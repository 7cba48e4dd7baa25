"""What the device streams: live stream settings per channel and stream, the recording
catalogue, and the control operations that set and observe them (README.md, "Streams").

Threading: the book is shared by the control threads (operations) and the connections
(roles look settings up when a stream opens); one lock guards it.
"""

import calendar
import copy
import dataclasses
import struct
import threading
import time

from . import looping, media
from .payloads import DescriptionError, integer

START_MODES = ("open", "manual")
RECORD_KINDS = ("file", "segment")


@dataclasses.dataclass
class StreamPlan:
    source: object
    rate: int | None = None
    frames: int | None = None
    loop: bool = False
    key_type: int = 1
    first_number: int = 0
    first_ms: int = 0
    seconds: int | None = None
    faults: list = dataclasses.field(default_factory=list)
    start: str = "open"
    same_write: bool = False

    def entries(self) -> list[media.Entry]:
        return self.begin()[0]

    def begin(self) -> tuple:
        """The first blocks of a stream, and what gives the blocks of each further round when
        it loops (None otherwise)."""
        seconds = int(time.time()) if self.seconds is None else self.seconds
        if not self.loop:
            return media.programme(media.source_frames(self.source), self.first_number,
                                   self.first_ms, seconds, self.frames, self.faults), None
        parts = media.source_parts(self.source)
        if self.frames is not None:  # the first blocks of the merged source loop together
            parts = [media.source_frames(self.source)[:self.frames]]
        rounds = looping.Rounds(parts, self.first_number, self.first_ms, seconds)
        return media.with_faults(rounds.next(), self.faults), rounds.next


def _optional(args: dict, key: str, bits: int) -> int | None:
    return None if args.get(key) is None else integer(args, key, 0, bits)


def parse_stream(args: dict) -> StreamPlan:
    if "source" not in args:
        raise DescriptionError("source missing")
    faults = args.get("faults", [])
    if not isinstance(faults, list) or not all(isinstance(f, dict) for f in faults):
        raise DescriptionError("faults must be a list of objects")
    plan = StreamPlan(source=args["source"], rate=_optional(args, "rate", 16),
                      frames=_optional(args, "frames", 17), loop=bool(args.get("loop", False)),
                      key_type=integer(args, "key_type", 1, 8),
                      first_number=integer(args, "first_number", 0, 32),
                      first_ms=integer(args, "first_ms", 0, 32),
                      seconds=_optional(args, "seconds", 32), faults=faults,
                      start=args.get("start", "open"),
                      same_write=bool(args.get("same_write", False)))
    if plan.key_type not in (media.KEY, media.KEY | 0x80):
        raise DescriptionError("key_type must be 1 or 0x81")
    if plan.start not in START_MODES:
        raise DescriptionError('start must be "open" or "manual"')
    plan.entries()  # a source or fault that cannot be built is refused now
    return plan


# --- recording times --------------------------------------------------------------------------

def parse_time(text) -> int:
    """"YYYY-MM-DD hh:mm:ss" (device time, taken as UTC) to seconds since 1970."""
    try:
        return calendar.timegm(time.strptime(text, "%Y-%m-%d %H:%M:%S"))
    except (TypeError, ValueError):
        raise DescriptionError(f'time must be "YYYY-MM-DD hh:mm:ss", not {text!r}') from None


def format_time(seconds: int) -> str:
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(seconds))


def record_time(seconds: int) -> bytes:
    """The 8-byte record time: year - 1900, month, day, 0, u32 h | m << 8 | s << 16."""
    t = time.gmtime(seconds)
    return struct.pack("<BBBBI", t.tm_year - 1900, t.tm_mon, t.tm_mday, 0,
                       t.tm_hour | t.tm_min << 8 | t.tm_sec << 16)


def decode_record_time(data: bytes) -> tuple[int | None, list[str]]:
    """Seconds since 1970 and the problems of an 8-byte record time."""
    year, month, day, zero, clock = struct.unpack_from("<BBBBI", data)
    hour, minute, second = clock & 0xFF, clock >> 8 & 0xFF, clock >> 16 & 0xFF
    problems = []
    if zero:
        problems.append(f"byte 3 is {zero}")
    if clock >> 22:
        problems.append(f"clock bits 22-31 are {clock >> 22:#x}")
    if not (1 <= month <= 12 and 1 <= day <= 31 and hour < 24 and minute < 60 and second < 60):
        problems.append(f"no valid time: {year + 1900}-{month}-{day} {hour}:{minute}:{second}")
        return None, problems
    return calendar.timegm((year + 1900, month, day, hour, minute, second)), problems


@dataclasses.dataclass
class RecordItem:
    channel: int
    stream: int
    record_type: int
    begin: int
    end: int
    value: int
    kind: str
    source: object
    frames: int | None
    jumps: list = dataclasses.field(default_factory=list)

    def entries(self) -> list[media.Entry]:
        """The item's blocks with wall-clock times from its begin, up to its end; a jump
        moves the millisecond stamps of its block and those after it (a device clock that
        jumps within a recording; the wall-clock seconds stay)."""
        entries = media.programme(media.source_frames(self.source), 0, self.begin * 1000, 0,
                                  self.frames, epoch_ms=self.begin * 1000)
        for jump in self.jumps:
            for entry in entries[jump["at"]:]:
                entry.ms += jump["ms"]
        return [e for e in entries if e.seconds <= self.end]

    def listing(self) -> dict:
        return {"channel": self.channel, "stream": self.stream, "type": self.record_type,
                "begin": format_time(self.begin), "end": format_time(self.end),
                "value": self.value, "kind": self.kind, "source": self.source,
                "frames": len(self.entries()), "jumps": self.jumps}


def _jumps(description: dict) -> list:
    jumps = description.get("jumps", [])
    if not isinstance(jumps, list) or not all(isinstance(j, dict) for j in jumps):
        raise DescriptionError("jumps must be a list of {at, ms}")
    return [{"at": integer(j, "at", 0, 17), "ms": integer(j, "ms", 0, 31)} for j in jumps]


def parse_item(description: dict) -> RecordItem:
    if not isinstance(description, dict):
        raise DescriptionError("a catalogue item must be an object")
    kind = description.get("kind", "file")
    if kind not in RECORD_KINDS:
        raise DescriptionError('kind must be "file" or "segment"')
    item = RecordItem(channel=integer(description, "channel", 0, 8),
                      stream=integer(description, "stream", 0, 8),
                      record_type=integer(description, "type", 1, 16),
                      begin=parse_time(description.get("begin")),
                      end=0, value=integer(description, "value", 0, 32), kind=kind,
                      source=description.get("source", {"pattern": {}}),
                      frames=_optional(description, "frames", 17), jumps=_jumps(description))
    frames = media.programme(media.source_frames(item.source), 0, 0, 0, item.frames)
    if not frames:
        raise DescriptionError("a catalogue item needs at least one frame")
    item.end = (parse_time(description["end"]) if description.get("end") is not None
                else item.begin + frames[-1].ms // 1000)
    if item.end < item.begin:
        raise DescriptionError("an item ends before it begins")
    return item


# --- the book and its operations --------------------------------------------------------------

class StreamBook:
    def __init__(self, sim):
        self._sim = sim
        self._lock = threading.Lock()
        self._plans: dict[tuple, StreamPlan] = {}
        self._catalogue: list[RecordItem] = []

    def ops(self) -> dict:
        return {name[3:]: getattr(self, name) for name in dir(self) if name.startswith("op_")}

    def reset(self) -> None:
        with self._lock:
            self._plans.clear()
            self._catalogue = []

    def plan_for(self, role: str, channel: int, stream: int) -> StreamPlan | None:
        """The most specific settings for a new stream: channel and stream, channel, any."""
        with self._lock:
            for key in ((role, channel, stream), (role, channel, None), (role, None, None)):
                if key in self._plans:
                    return copy.deepcopy(self._plans[key])
        return None

    def items(self, kind: str) -> list[RecordItem]:
        with self._lock:
            return [item for item in self._catalogue if item.kind == kind]

    # --- operations -----------------------------------------------------------------------

    def op_set_stream(self, args):
        plan = parse_stream(args)
        key = ("preview", _optional(args, "channel", 8), _optional(args, "stream", 8))
        if key[1] is None and key[2] is not None:
            raise DescriptionError("a stream number needs its channel")
        with self._lock:
            self._plans[key] = plan
        return {}

    def op_clear_streams(self, args):
        with self._lock:
            removed = len(self._plans)
            self._plans.clear()
        return {"removed": removed}

    def op_stream_start(self, args):
        conn = self._sim._connection(dict(args, role=args.get("role", "preview")))
        start = getattr(conn.role, "start_stream", None)
        if start is None:
            raise DescriptionError(f"connection {conn.id} ({conn.role_name}) does not stream")
        start(parse_stream(args))
        return {"conn": conn.id}

    def op_stream_stop(self, args):
        conn = self._sim._connection(dict(args, role=args.get("role", "preview")))
        stop = getattr(conn.role, "stop_stream", None)
        if stop is None:
            raise DescriptionError(f"connection {conn.id} ({conn.role_name}) does not stream")
        stop()
        return {"conn": conn.id}

    def op_streams(self, args):
        """The streams of live connections: conn, role and the streamer's state."""
        with self._sim._lock:
            live = self._sim._live(None)
        found = []
        for conn in live:
            status = getattr(conn.role, "stream_status", lambda: None)()
            if status is not None:
                found.append(dict(status, conn=conn.id, role=conn.role_name))
        return found

    def op_frames(self, args):
        """What a stream with these settings would send, block by block."""
        plan = parse_stream(dict(args, seconds=args.get("seconds", 0)))
        return [entry.describe(plan.key_type) for entry in plan.entries()]

    def op_set_catalogue(self, args):
        items = args.get("items")
        if not isinstance(items, list):
            raise DescriptionError("items must be a list")
        parsed = [parse_item(item) for item in items]
        with self._lock:
            self._catalogue = parsed
        return {"items": len(parsed)}

    def op_catalogue(self, args):
        with self._lock:
            items = list(self._catalogue)
        return [item.listing() for item in items]
