"""The stream roles: preview (102), talk (103), picture (104), serial (105), replay (106).

Each is opened with a fixed-size request that carries the marker 0x727a, the client kind and
the session id of a live login; the device answers with a header-only reply (result 0, or a
refusal). What flows afterwards on each stream is added by the features that use it.
"""

from . import wire
from .checks import RequestCheck
from .roles import Role


class StreamRole(Role):
    open_size = 0
    mark_offset = 0  # marker u16, then the client kind u16
    session_offset = 0
    zero_ranges: tuple = ()
    max_open_reply = 24

    def open(self, message):
        check = RequestCheck(message.payload or b"", f"{self.name} open request")
        if not check.size(self.open_size):
            message.note("violations", check.violations)
            return wire.Outgoing(command=self.open_command, result=self.device.refusal("malformed"))
        decoded = self.decode_open(check)
        check.u16(self.mark_offset, "marker", wire.REQUEST_MARK)
        decoded["client_kind"] = check.u16(self.mark_offset + 2, "client kind",
                                           self.device.setting("client_kind"))
        for start, end in self.zero_ranges:
            check.zeros(start, end, "reserved")
        session_id = check.u32(self.session_offset, "session id")
        decoded["session_id"] = session_id
        message.note("decoded", decoded)
        if check.violations:
            message.note("violations", check.violations)
            return wire.Outgoing(command=self.open_command, result=self.device.refusal("malformed"))
        if not self.device.is_live_session(session_id):
            message.note("refused", "unknown session id")
            return wire.Outgoing(command=self.open_command,
                                 result=self.device.refusal("unknown_session"))
        return wire.Outgoing(command=self.open_command)

    def decode_open(self, check: RequestCheck) -> dict:
        raise NotImplementedError


class PreviewRole(StreamRole):
    name = "preview"
    open_command = wire.OPEN_PREVIEW
    open_size = 44
    mark_offset = 12
    session_offset = 32
    zero_ranges = ((3, 12), (19, 32), (36, 44))

    def decode_open(self, check):
        return {"channel": check.data[0], "stream": check.data[1],
                "version": check.u8(2, "version", (1,)),
                "options": [check.u8(16 + i, f"option {'abc'[i]}", (0, 1)) for i in range(3)]}


class TalkRole(StreamRole):
    name = "talk"
    open_command = wire.OPEN_TALK
    open_size = 36
    mark_offset = 4
    session_offset = 24
    zero_ranges = ((2, 4), (8, 24), (28, 36))

    def decode_open(self, check):
        return {"version": check.u8(0, "version", (1,)), "byte1": check.u8(1, "byte 1", (0,))}


class PictureRole(StreamRole):
    name = "picture"
    open_command = wire.OPEN_PICTURE
    open_size = 36
    mark_offset = 4
    session_offset = 24
    zero_ranges = ((2, 4), (8, 24), (28, 36))

    def decode_open(self, check):
        return {"channel": check.data[0], "version": check.u8(1, "version", (1,))}


class SerialRole(StreamRole):
    name = "serial"
    open_command = wire.OPEN_SERIAL
    open_size = 36
    mark_offset = 4
    session_offset = 24
    zero_ranges = ((2, 4), (8, 24), (28, 36))

    def decode_open(self, check):
        return {"port": check.data[0], "version": check.u8(1, "version", (1,))}


class ReplayRole(StreamRole):
    name = "replay"
    open_command = wire.OPEN_REPLAY
    open_size = 40
    mark_offset = 8
    session_offset = 28
    zero_ranges = ((1, 8), (12, 28), (32, 40))
    max_open_reply = 28

    def decode_open(self, check):
        return {"version": check.u8(0, "version", (1,))}
