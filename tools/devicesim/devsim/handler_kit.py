"""Small helpers shared by the request handlers of the session role."""

from . import wire
from .checks import RequestCheck


def answers(role):
    return role.connection.sim.answers


def check_of(message, what: str) -> RequestCheck:
    """A check over the kept payload; a payload too large to keep checks as empty and says so."""
    check = RequestCheck(message.payload if message.payload is not None else b"", what)
    if message.payload is None and message.length:
        check.fail(f"{message.length} bytes, too large to keep (raise keep_limit)")
    return check


def finish(message, check: RequestCheck, decoded: dict | None) -> bool:
    """Records the findings; True when the request was well formed."""
    if decoded is not None:
        message.note("decoded", decoded)
    if check.violations:
        message.note("violations", check.violations)
    return not check.violations


def refused(role, command: int) -> wire.Outgoing:
    """The answer to a malformed waiting request."""
    return wire.Outgoing(command=command, result=role.device.refusal("malformed"))


def reply(command: int, data: bytes = b"", xml: bool = False, flags: int = 0) -> wire.Outgoing:
    return wire.Outgoing(command=command, payload=data,
                         flags=flags | (wire.FLAG_XML if xml else 0))


def text_of(data: bytes) -> str:
    return data.decode("utf-8", "backslashreplace")


def head_hex(data: bytes) -> str:
    return data[:64].hex()
