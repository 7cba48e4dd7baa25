"""Media for the stream roles: device frame blocks (a 28-byte frame header and its payload)
from fixture files, synthetic patterns and motion grids, and the programme of blocks a stream
sends.

A source description (JSON from the control channel):
  "h264_cif"                            a fixture stream named in media.json
  {"fixture": name, "dir": folder}      the same from another folder
  {"pattern": {"count", "size", "rate", "codec", "key_every", "seed"}}
                                        synthetic video blocks whose payload derives from the
                                        frame number and time stamp (see pattern_payload)
  {"motion": {"count", "rate"}}         type-8 blocks of 396 level bytes
  [source, ...]                         several sources merged by time stamp
"""

import dataclasses
import hashlib
import json
import os
import random
import struct
import threading

from .payloads import DescriptionError, integer

FIXTURE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                            "..", "..", "..", "tests", "fixtures", "netsdk"))
FRAME_MARK = 0x727A
FRAME_HEADER_SIZE = 28
# marker, type, reserved, frame number, milliseconds, seconds, codec, reserved,
# width (or channels and bits), height (or sample rate), frame rate, reserved, payload length
_FRAME_HEADER = struct.Struct("<HBBIIIBBHHBBI")

AUDIO, KEY, VIDEO, MOTION = 0, 1, 3, 8
MOTION_BYTES = 22 * 18
MAX_PATTERN_BYTES = 8 << 20
MAX_FRAMES = 100000


def frame_header(frame_type: int, number: int, ms: int, seconds: int, codec: int,
                 field18: int, field20: int, rate: int, length: int) -> bytes:
    return _FRAME_HEADER.pack(FRAME_MARK, frame_type, 0, number & 0xFFFFFFFF, ms & 0xFFFFFFFF,
                              seconds & 0xFFFFFFFF, codec, 0, field18, field20, rate, 0,
                              length & 0xFFFFFFFF)


def parse_frame_header(block: bytes) -> dict:
    (mark, frame_type, _, number, ms, seconds, codec, _, field18, field20, rate, _,
     length) = _FRAME_HEADER.unpack_from(block)
    return {"mark": mark, "type": frame_type, "number": number, "ms": ms, "seconds": seconds,
            "codec": codec, "field18": field18, "field20": field20, "rate": rate,
            "length": length}


def pattern_payload(number: int, ms: int, size: int) -> bytes:
    """u32 frame number, u32 time stamp, then byte i = (number * 7 + i) & 0xFF: a lost,
    repeated or reordered block shows in its first eight bytes, a damaged one anywhere."""
    head = struct.pack("<II", number & 0xFFFFFFFF, ms & 0xFFFFFFFF)
    if size <= len(head):
        return head[:size]
    start = number * 7 + len(head)
    period = bytes((start + i) & 0xFF for i in range(256))
    body = (period * ((size - len(head)) // 256 + 1))[:size - len(head)]
    return head + body


@dataclasses.dataclass
class Frame:
    """One media block before numbering: what the source says about it."""

    frame_type: int
    codec: int
    ms: int  # offset from the source's start
    field18: int = 0
    field20: int = 0
    rate: int = 0
    data: bytes | None = None  # the payload, or None when it derives from number and time
    size: int = 0
    key: bool = False
    md5: str | None = None

    def payload(self, number: int, ms: int) -> bytes:
        return self.data if self.data is not None else pattern_payload(number, ms, self.size)


@dataclasses.dataclass
class Entry:
    """One block of a programme: a numbered frame, or a malformed block (raw)."""

    frame: Frame | None
    number: int = 0
    ms: int = 0
    seconds: int = 0
    raw: bytes | None = None

    def block(self, key_type: int) -> bytes:
        if self.raw is not None:
            return self.raw
        frame = self.frame
        frame_type = key_type if frame.frame_type == KEY else frame.frame_type
        payload = frame.payload(self.number, self.ms)
        return frame_header(frame_type, self.number, self.ms, self.seconds, frame.codec,
                            frame.field18, frame.field20, frame.rate, len(payload)) + payload

    def describe(self, key_type: int) -> dict:
        if self.raw is not None:
            return {"malformed": True, "size": len(self.raw)}
        payload = self.frame.payload(self.number, self.ms)
        return {"number": self.number, "ms": self.ms, "seconds": self.seconds,
                "type": key_type if self.frame.frame_type == KEY else self.frame.frame_type,
                "codec": self.frame.codec, "size": len(payload), "key": self.frame.key,
                "md5": hashlib.md5(payload).hexdigest()}


# --- fixtures ---------------------------------------------------------------------------------

_fixture_lock = threading.Lock()
_fixtures: dict[tuple, list[Frame]] = {}


def _load_fixture(folder: str, name: str) -> list[Frame]:
    try:
        with open(os.path.join(folder, "media.json"), encoding="utf-8") as file:
            manifest = json.load(file)
    except (OSError, ValueError) as error:
        raise DescriptionError(f"no media manifest in {folder}: {error}") from None
    info = manifest.get(name)
    if not isinstance(info, dict):
        raise DescriptionError(f"unknown fixture {name}")
    with open(os.path.join(folder, info["file"]), "rb") as file:
        data = file.read()
    with open(os.path.join(folder, info["index"]), encoding="utf-8") as file:
        lines = [line.split() for line in file if line.strip()]
    frames = []
    offset = 0
    for index, (size, key, md5) in enumerate(lines):
        size = int(size)
        payload = data[offset:offset + size]
        offset += size
        if len(payload) != size or hashlib.md5(payload).hexdigest() != md5:
            raise DescriptionError(f"fixture {name}: block {index} does not match its index")
        frames.append(_fixture_frame(info, index, payload, key == "1", md5))
    return frames


def _fixture_frame(info: dict, index: int, payload: bytes, key: bool, md5: str) -> Frame:
    if info["kind"] == "audio":
        return Frame(AUDIO, info["codec"], index * info["frame_ms"],
                     info["channels"] | info["bits"] << 8, info["sample_rate"], 0,
                     payload, len(payload), key, md5)
    return Frame(KEY if key else VIDEO, info["codec"], index * 1000 // info["rate"],
                 info["width"], info["height"], info["rate"], payload, len(payload), key, md5)


def fixture(name: str, folder: str = FIXTURE_DIR) -> list[Frame]:
    with _fixture_lock:
        key = (folder, name)
        if key not in _fixtures:
            _fixtures[key] = _load_fixture(folder, name)
        return _fixtures[key]


def fixture_bytes(file_name: str, folder: str = FIXTURE_DIR) -> bytes:
    with open(os.path.join(folder, file_name), "rb") as file:
        return file.read()


# --- sources ----------------------------------------------------------------------------------

def _pattern(description: dict) -> list[Frame]:
    count = integer(description, "count", 50, 17)
    rate = integer(description, "rate", 25, 8) or 25
    codec = integer(description, "codec", 1, 8)
    key_every = integer(description, "key_every", 25, 16) or 1
    size = description.get("size", 1000)
    sizes = random.Random(integer(description, "seed", 1, 32))
    if isinstance(size, list) and len(size) == 2:
        low, high = (integer({"v": v}, "v", 0, 24) for v in size)
        if not 0 < low <= high <= MAX_PATTERN_BYTES:
            raise DescriptionError("pattern size range must be [low, high] within 8 MiB")
    else:
        low = high = integer(description, "size", 1000, 24)
        if not 0 < low <= MAX_PATTERN_BYTES:
            raise DescriptionError("pattern size must be 1 to 8 MiB")
    width, height = integer(description, "width", 352, 16), integer(description, "height", 288, 16)
    return [Frame(KEY if i % key_every == 0 else VIDEO, codec, i * 1000 // rate, width, height,
                  rate, None, sizes.randint(low, high), i % key_every == 0)
            for i in range(count)]


def _motion(description: dict) -> list[Frame]:
    count = integer(description, "count", 10, 17)
    rate = integer(description, "rate", 5, 8) or 5
    return [Frame(MOTION, 0, i * 1000 // rate,
                  data=bytes((i + cell) % 8 for cell in range(MOTION_BYTES)), size=MOTION_BYTES)
            for i in range(count)]


def source_parts(description) -> list[list[Frame]]:
    """The frames of each source that a description merges (one part when it merges none)."""
    if isinstance(description, list):
        if not description:
            raise DescriptionError("a merged source needs at least one source")
        return [source_frames(part) for part in description]
    return [source_frames(description)]


def source_frames(description) -> list[Frame]:
    """The frames of a source description, ordered by time stamp."""
    if isinstance(description, str):
        return fixture(description)
    if isinstance(description, list):
        merged = [frame for part in source_parts(description) for frame in part]
        return sorted(merged, key=lambda frame: frame.ms)  # stable: ties keep source order
    if isinstance(description, dict) and len(description) <= 2:
        if "fixture" in description:
            folder = description.get("dir", FIXTURE_DIR)
            if not isinstance(folder, str) or not isinstance(description["fixture"], str):
                raise DescriptionError("fixture and dir must be text")
            return fixture(description["fixture"], folder)
        if isinstance(description.get("pattern"), dict):
            return _pattern(description["pattern"])
        if isinstance(description.get("motion"), dict):
            return _motion(description["motion"])
    raise DescriptionError(
        "source must be a fixture name, {fixture}, {pattern}, {motion} or a list")


def period_ms(frames: list[Frame]) -> int:
    """How long a source lasts before it starts again: its span and one frame interval more.
    The interval is the one to the last earlier time stamp, since a merged source may end on
    simultaneous blocks (video and audio)."""
    earlier = [frame.ms for frame in frames if frame.ms < frames[-1].ms]
    step = frames[-1].ms - max(earlier) if earlier else 40
    return frames[-1].ms - frames[0].ms + step


# --- programmes -------------------------------------------------------------------------------

def _fault_block(fault: dict, near: Entry | None) -> bytes:
    """A malformed block: "short" (fewer than 28 bytes) or "overlong" (the header announces
    more payload than the block holds)."""
    kind = fault.get("kind")
    if kind == "short":
        size = integer(fault, "size", 10, 8)
        if size >= FRAME_HEADER_SIZE:
            raise DescriptionError("a short block has fewer than 28 bytes")
        return frame_header(VIDEO, 0xDEAD, 0, 0, 1, 0, 0, 0, 0)[:size]
    if kind == "overlong":
        extra = integer(fault, "extra", 1, 32)
        payload = b"\xee" * integer(fault, "size", 16, 20)
        codec = near.frame.codec if near and near.frame else 1
        return frame_header(VIDEO, 0xDEAD, 0, 0, codec, 0, 0, 0, len(payload) + extra) + payload
    raise DescriptionError('fault kind must be "short" or "overlong"')


def programme(frames: list[Frame], first_number: int, first_ms: int, seconds: int,
              limit: int | None = None, faults=(), epoch_ms: int | None = None) -> list[Entry]:
    """Numbers the frames (number and time stamp run on from the first values) and inserts
    the malformed blocks of faults (with_faults). epoch_ms, when given, makes the seconds
    field follow the frame times from that instant."""
    if limit is not None:
        frames = frames[:limit]
    if len(frames) > MAX_FRAMES:
        raise DescriptionError(f"more than {MAX_FRAMES} frames")
    entries = []
    for index, frame in enumerate(frames):
        ms = first_ms + frame.ms
        if epoch_ms is not None:
            second = (epoch_ms + frame.ms) // 1000
        else:
            second = seconds + frame.ms // 1000
        entries.append(Entry(frame, first_number + index, ms, second))
    return with_faults(entries, faults)


def with_faults(entries: list[Entry], faults) -> list[Entry]:
    """Inserts the malformed blocks of faults ({"before": index, "kind", ...}) in front of
    frame index."""
    if not isinstance(faults, (list, tuple)):
        raise DescriptionError("faults must be a list")
    for fault in sorted(faults, key=lambda f: -integer(f, "before", 0, 17)):
        at = min(integer(fault, "before", 0, 17), len(entries))
        near = entries[at] if at < len(entries) else None
        entries.insert(at, Entry(None, raw=_fault_block(fault, near)))
    return entries
