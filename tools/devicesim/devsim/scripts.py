"""Scripted behaviour for requests, set by tests through the control channel.

A script matches (role, command[, connection]) and shapes the reply that the role's own
handler proposes (or makes one where the role has none): header fields, payload, size, and
how it is delivered (not at all, late, twice, after other messages, followed by a close).
Newer scripts win; a script with "times" expires after that many uses.
"""

import dataclasses
import threading

from . import payloads, wire
from .payloads import DescriptionError

_HEADER_FIELDS = {"result": 32, "value": 32, "flags": 8, "byte11": 8, "reserved": 32}
_ACTIONS = ("reply", "none", "close", "reset")
_THEN = (None, "close", "reset")


@dataclasses.dataclass
class Script:
    id: int
    command: int
    role: str | None = None
    conn: int | None = None
    times: int | None = None
    action: str = "reply"
    fields: dict = dataclasses.field(default_factory=dict)
    reply_command: int | None = None
    payload: bytes | None = None
    payload_length: int | None = None
    oversize: bool = False
    delay_ms: int = 0
    repeat: int = 1
    before: list = dataclasses.field(default_factory=list)
    then: str | None = None
    description: dict = dataclasses.field(default_factory=dict)

    def applies(self, role: str | None, command: int, conn_id: int) -> bool:
        return (self.command == command and self.role in (None, role) and
                self.conn in (None, conn_id))

    def shape(self, proposed: wire.Outgoing | None, request_command: int,
              max_payload: int | None) -> wire.Outgoing | None:
        """The reply after this script: None when nothing is to be sent."""
        if self.action != "reply":
            return None
        reply = proposed or wire.Outgoing(command=request_command)
        for name, value in self.fields.items():
            setattr(reply, name, value)
        if self.reply_command is not None:
            reply.command = self.reply_command
        if self.payload is not None:
            reply.payload = self.payload
        size = self.payload_length
        if self.oversize:
            if max_payload is None:
                raise DescriptionError(f"no reply size limit known for command {request_command}")
            size = max_payload + 1
        if size is not None:
            reply.payload = reply.payload[:size].ljust(size, b"\0")
        return reply


def parse(description: dict, script_id: int) -> Script:
    if not isinstance(description, dict):
        raise DescriptionError("a handler must be an object")
    script = Script(id=script_id, command=payloads.integer(description, "command", 0, 16),
                    description=description)
    role = description.get("role")
    if role is not None and not isinstance(role, str):
        raise DescriptionError("role must be a role name")
    script.role = role
    if description.get("conn") is not None:
        script.conn = payloads.integer(description, "conn", 0, 32)
    if description.get("times") is not None:
        script.times = payloads.integer(description, "times", 1, 32)
        if script.times < 1:
            raise DescriptionError("times must be at least 1")
    script.action = description.get("action", "reply")
    if script.action not in _ACTIONS:
        raise DescriptionError(f"action must be one of {', '.join(_ACTIONS)}")
    script.fields = {name: payloads.integer(description, name, 0, bits)
                     for name, bits in _HEADER_FIELDS.items() if name in description}
    if "reply_command" in description:
        script.reply_command = payloads.integer(description, "reply_command", 0, 16)
    if "payload" in description:
        script.payload = payloads.build_payload(description["payload"])
    if "payload_length" in description:
        script.payload_length = payloads.integer(description, "payload_length", 0, 32)
    script.oversize = bool(description.get("oversize", False))
    script.delay_ms = payloads.integer(description, "delay_ms", 0, 32)
    script.repeat = payloads.integer(description, "repeat", 1, 16)
    if script.repeat < 1:
        raise DescriptionError("repeat must be at least 1")
    before = description.get("before", [])
    if not isinstance(before, list):
        raise DescriptionError("before must be a list of messages")
    script.before = [payloads.build_message(m) for m in before]
    script.then = description.get("then")
    if script.then not in _THEN:
        raise DescriptionError('then must be "close" or "reset"')
    return script


class ScriptTable:
    def __init__(self):
        self._lock = threading.Lock()
        self._scripts: list[Script] = []
        self._next_id = 1

    def add(self, description: dict, check=None) -> int:
        """check(script) may refuse a script that cannot work (raises DescriptionError)."""
        with self._lock:
            script = parse(description, self._next_id)
            if check:
                check(script)
            self._next_id += 1
            self._scripts.append(script)
            return script.id

    def take(self, role: str | None, command: int, conn_id: int) -> Script | None:
        """The newest script for this request, counting one use of it."""
        with self._lock:
            for script in reversed(self._scripts):
                if script.applies(role, command, conn_id):
                    if script.times is not None:
                        script.times -= 1
                        if script.times == 0:
                            self._scripts.remove(script)
                    return script
            return None

    def remove(self, script_id: int | None = None, role: str | None = None,
               command: int | None = None) -> int:
        """Removes by id, or every script matching role and command (None = any)."""
        with self._lock:
            keep = [s for s in self._scripts
                    if not ((script_id is None or s.id == script_id) and
                            (role is None or s.role == role) and
                            (command is None or s.command == command))]
            removed = len(self._scripts) - len(keep)
            self._scripts = keep
            return removed

    def listing(self) -> list[dict]:
        with self._lock:
            return [dict(s.description, id=s.id, times_left=s.times) for s in self._scripts]

    def reset(self) -> None:
        with self._lock:
            self._scripts.clear()
