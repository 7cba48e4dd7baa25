"""The session role: login (101), login control (304), and the answers the client owes to
pushed module queries (503) and upgrade completions (403)."""

import collections
import struct
import threading

from . import wire
from .checks import RequestCheck
from .device import RECORD_SIZE
from .roles import Role, handles

LOGIN_SIZE = 80
CREDENTIAL_MASK = 0x5D3A5D3A
MASKED_BYTES = 48  # user name (0-31) and password (32-47)
CONTROL_SIZE = 16


def unmask(data: bytes) -> bytes:
    """XORs each little-endian u32 of the credential bytes with the mask (its own inverse)."""
    words = struct.unpack_from(f"<{MASKED_BYTES // 4}I", data)
    plain = struct.pack(f"<{MASKED_BYTES // 4}I", *(w ^ CREDENTIAL_MASK for w in words))
    return plain + data[MASKED_BYTES:]


def _text(data: bytes) -> str:
    return data.decode("utf-8", "backslashreplace")


class SessionRole(Role):
    name = "session"
    open_command = wire.LOGIN
    max_open_reply = RECORD_SIZE

    def __init__(self, connection, device):
        super().__init__(connection, device)
        self._lock = threading.Lock()
        self._module_queries: collections.deque = collections.deque()
        self._pending_session = 0

    def open(self, message):
        check = RequestCheck(message.payload or b"", "login request")
        if not check.size(LOGIN_SIZE):
            message.note("violations", check.violations)
            return wire.Outgoing(command=wire.LOGIN, result=self.device.refusal("malformed"))
        decoded, user, password = self._decode_login(check)
        message.note("decoded", decoded)
        if check.violations:
            message.note("violations", check.violations)
            return wire.Outgoing(command=wire.LOGIN, result=self.device.refusal("malformed"))
        result, session_id = self.device.login(user, password, self.connection.id)
        message.note("session_id", session_id)
        if result != wire.OK:
            return wire.Outgoing(command=wire.LOGIN, result=result)
        with self._lock:
            self._pending_session = session_id
        return wire.Outgoing(command=wire.LOGIN, payload=self.device.record(session_id),
                             value=self.device.setting("capability"))

    def settle(self, message, reply):
        with self._lock:
            session_id, self._pending_session = self._pending_session, 0
        if session_id and (reply is None or reply.command != wire.LOGIN or reply.result != 0):
            self.device.end_session(session_id)

    def _decode_login(self, check: RequestCheck) -> tuple[dict, bytes, bytes]:
        masked = check.u32(52, "masked mark", (0, 1))
        plain = RequestCheck(unmask(check.data) if masked == 1 else check.data, check.what)
        user = plain.text(0, 32, "user name", terminated=True)
        password = plain.text(32, 16, "password", terminated=False)
        check.violations += plain.violations
        option = check.u32(56, "option value")
        check.u16(48, "marker", wire.REQUEST_MARK)
        client_kind = check.u16(50, "client kind", self.device.setting("client_kind"))
        check.zeros(60, 72, "option block")
        check.zeros(72, 80, "tail")
        decoded = {"user": _text(user), "password": _text(password), "masked": masked,
                   "client_kind": client_kind, "option": option, "option_byte0": option & 0xFF}
        return decoded, user, password

    @handles(wire.CONTROL)
    def control(self, message):
        check = RequestCheck(message.payload or b"", "login control")
        if check.size(CONTROL_SIZE):
            byte0 = check.u8(0, "option byte 0", (0, 1))
            check.zeros(4, 16, "option block")
            message.note("decoded", {"option": check.u32(0, "option value"), "option_byte0": byte0})
        if check.violations:
            message.note("violations", check.violations)
            return wire.Outgoing(command=wire.CONTROL, result=self.device.refusal("malformed"))
        return wire.Outgoing(command=wire.CONTROL)

    def prepare_push(self, outgoing, description):
        if (outgoing.command == wire.MODULE_QUERY
                and description.get("expect_answer", True) is not False):
            expect = description.get("expect_answer")
            with self._lock:
                self._module_queries.append(
                    (outgoing, expect if isinstance(expect, dict) else {}))

    @handles(wire.MODULE_QUERY)
    def module_answer(self, message):
        """The answer repeats the query's header except result and length; its length is 0
        whenever its result is not 0."""
        with self._lock:
            pending = self._module_queries.popleft() if self._module_queries else None
        if pending is None:
            message.note("check", {"ok": False, "problems": ["no module query was pending"]})
            return None
        query, expect = pending
        header = message.header
        problems = [f"{name} is {getattr(header, name):#x}, the query had "
                    f"{getattr(query, name):#x}"
                    for name in ("flags", "byte11", "reserved", "value")
                    if getattr(header, name) != getattr(query, name)]
        if header.result != 0 and header.length != 0:
            problems.append(f"result {header.result:#x} with {header.length} payload bytes")
        if "result" in expect and header.result != expect["result"]:
            problems.append(f"result is {header.result:#x}, expected {expect['result']:#x}")
        if ("payload_hex" in expect and
                (message.payload or b"").hex() != str(expect["payload_hex"]).lower()):
            problems.append("payload differs from the expected answer")
        message.note("check", {"ok": not problems, "problems": problems})
        return None

    @handles(wire.UPGRADE_DONE)
    def upgrade_acknowledgment(self, message):
        """The client acknowledges a completed upgrade with a header-only 403."""
        problems = [] if message.length == 0 else [f"{message.length} payload bytes"]
        message.note("check", {"ok": not problems, "problems": problems})
        return None

    def closed(self):
        self.device.end_sessions_of(self.connection.id)
