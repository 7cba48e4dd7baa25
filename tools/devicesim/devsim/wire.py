"""Message header and the codes the simulated device speaks.

Every TCP message in both directions is a 24-byte little-endian header followed by its
payload. These values are this simulator's own reading of the protocol; the network
library keeps its own copy on purpose, so that a misreading shows up as a mismatch.
"""

import dataclasses
import struct

MAGIC = 0x8877
HEADER_SIZE = 24
# magic, payload length, command, flags, byte 11, result, bytes 16-19, value (bytes 20-23)
_HEADER = struct.Struct("<IIHBBIII")

# The marker the library writes into its open requests (and the media frame header).
REQUEST_MARK = 0x727A
# Every request of the library carries this in its result field; the heartbeat carries 0.
REQUEST_RESULT = 0x80008F6A

# Commands of the session and stream connections.
LOGIN = 101
OPEN_PREVIEW = 102
OPEN_TALK = 103
OPEN_PICTURE = 104
OPEN_SERIAL = 105
OPEN_REPLAY = 106
CLOSE = 199
CONTROL = 304
HEARTBEAT = 400
ALARM = 401
UPGRADE_PERCENT = 402
UPGRADE_DONE = 403
PUSH_REPORT = 415
PUSH_DATA = 417
MODULE_MESSAGE = 501
MODULE_QUERY = 503
UPGRADE = 704
PUSH_PAIR = 714

# Results the device answers with.
OK = 0
NO_CALLBACK = 0x80008F03
TOO_MANY_USERS = 0x80008F0A
BAD_CREDENTIALS = 0x80008F0B
NO_PERMISSION = 0x80008F0C
BAD_REQUEST = 0x80008F07

# Flags byte values.
FLAG_XML = 0x01
FLAG_SESSION_ENCRYPTED = 0x10

U32_MAX = 0xFFFFFFFF


@dataclasses.dataclass
class Header:
    """The 24 header bytes, field by field."""

    command: int
    length: int = 0
    flags: int = 0
    byte11: int = 0
    result: int = 0
    reserved: int = 0
    value: int = 0
    magic: int = MAGIC

    def pack(self) -> bytes:
        return _HEADER.pack(self.magic, self.length, self.command, self.flags, self.byte11,
                            self.result, self.reserved, self.value)

    @classmethod
    def unpack(cls, data: bytes) -> "Header":
        magic, length, command, flags, byte11, result, reserved, value = _HEADER.unpack(
            bytes(data[:HEADER_SIZE]))
        return cls(command=command, length=length, flags=flags, byte11=byte11, result=result,
                   reserved=reserved, value=value, magic=magic)

    def fields(self) -> dict:
        return dataclasses.asdict(self)


@dataclasses.dataclass
class Outgoing:
    """A message the device sends: header fields plus payload.

    announced_length lets a fault announce a length other than the payload's.
    """

    command: int
    payload: bytes = b""
    result: int = 0
    value: int = 0
    flags: int = 0
    byte11: int = 0
    reserved: int = 0
    magic: int = MAGIC
    announced_length: int | None = None
    # (delay seconds, Outgoing) sent after this message in order: answers in several pieces
    followers: list = dataclasses.field(default_factory=list)

    def header(self) -> Header:
        length = len(self.payload) if self.announced_length is None else self.announced_length
        return Header(command=self.command, length=length, flags=self.flags, byte11=self.byte11,
                      result=self.result, reserved=self.reserved, value=self.value,
                      magic=self.magic)


def u16(data: bytes, offset: int) -> int:
    return struct.unpack_from("<H", data, offset)[0]


def u32(data: bytes, offset: int) -> int:
    return struct.unpack_from("<I", data, offset)[0]
