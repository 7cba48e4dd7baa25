"""Named misbehaviour and tuning switches, each with a default and a validator.

A value may be set for all connections, for one role or for one connection; the most specific
one wins and is looked up at the moment of use. Connection-scoped values vanish with their
connection and everything returns to the defaults on reset.
"""

import threading

from .payloads import DescriptionError


def _bool(value):
    if not isinstance(value, bool):
        raise DescriptionError("expected true or false")
    return value


def _choice(*options):
    def check(value):
        if value not in options:
            raise DescriptionError(f"expected one of {', '.join(options)}")
        return value
    return check


def _count(low, high):
    def check(value):
        if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
            raise DescriptionError(f"expected an integer from {low} to {high}")
        return value
    return check


def _writer(value):
    """{"mode": "single"} one write per message; {"mode": "coalesce", "count": n} n messages
    in one write; {"mode": "dribble", "chunk": n or [low, high], "pause_ms": p, "lead": m} every
    message in small writes with pauses, its first m bytes (default none) in one write before
    them."""
    if not isinstance(value, dict):
        raise DescriptionError("writer must be an object")
    mode = value.get("mode", "single")
    if mode == "single":
        return {"mode": "single"}
    if mode == "coalesce":
        return {"mode": "coalesce", "count": _count(1, 1000)(value.get("count", 2))}
    if mode == "dribble":
        chunk = value.get("chunk", 1)
        if isinstance(chunk, list):
            if len(chunk) != 2:
                raise DescriptionError("chunk range must be [low, high]")
            low, high = (_count(1, 1 << 20)(c) for c in chunk)
            if low > high:
                raise DescriptionError("chunk range must be [low, high]")
            chunk = [low, high]
        else:
            chunk = _count(1, 1 << 20)(chunk)
        return {"mode": "dribble", "chunk": chunk,
                "pause_ms": _count(0, 10000)(value.get("pause_ms", 1)),
                "lead": _count(0, 1 << 30)(value.get("lead", 0))}
    raise DescriptionError("writer mode must be single, coalesce or dribble")


def _sink(value):
    """{"dir": folder, "min_length": n, "commands": [...]}: incoming payloads of at least
    min_length bytes (of the listed commands, or of all) are also written to files."""
    if not isinstance(value, dict) or not isinstance(value.get("dir"), str):
        raise DescriptionError("sink must be an object with a dir")
    commands = value.get("commands")
    if commands is not None and not (isinstance(commands, list) and
                                     all(isinstance(c, int) for c in commands)):
        raise DescriptionError("sink commands must be a list of command codes")
    return {"dir": value["dir"], "min_length": _count(0, 1 << 32)(value.get("min_length", 1)),
            "commands": commands}


DEFINITIONS = {
    # how outgoing messages are cut into socket writes
    "writer": ({"mode": "single"}, _writer),
    # answer every heartbeat with a heartbeat (the library must ignore it)
    "heartbeat_answer": (False, _bool),
    # a received header without the magic: close the connection or skip the 24 bytes
    "on_bad_magic": ("close", _choice("close", "ignore")),
    # a first message that opens no known role: close the connection or ignore it
    "on_unknown_open": ("close", _choice("close", "ignore")),
    # payloads up to this size are kept whole (handlers, payload query); larger ones are hashed
    "keep_limit": (1 << 20, _count(0, 64 << 20)),
    # incoming payloads also written to files
    "sink": (None, _sink),
    # a send that cannot go on for this long gives up (the peer stopped reading)
    "send_timeout_ms": (5000, _count(1, 600000)),
}


def parse_scope(scope) -> tuple:
    if scope in (None, "all"):
        return ("all", None)
    if isinstance(scope, dict) and len(scope) == 1:
        (kind, value), = scope.items()
        if kind == "role" and isinstance(value, str):
            return ("role", value)
        if kind == "conn" and isinstance(value, int):
            return ("conn", value)
    raise DescriptionError('scope must be "all", {"role": name} or {"conn": id}')


class KnobRegistry:
    def __init__(self):
        self._lock = threading.Lock()
        self._values: dict[tuple, dict] = {}

    def set(self, scope, values: dict) -> None:
        """Validates every value first; null removes the value at that scope."""
        key = parse_scope(scope)
        if not isinstance(values, dict):
            raise DescriptionError("knobs must be an object")
        checked = {}
        for name, value in values.items():
            if name not in DEFINITIONS:
                raise DescriptionError(f"unknown knob {name}")
            checked[name] = None if value is None else DEFINITIONS[name][1](value)
        with self._lock:
            current = self._values.setdefault(key, {})
            for name, value in checked.items():
                if value is None:
                    current.pop(name, None)
                else:
                    current[name] = value

    def get(self, name: str, conn_id: int, role: str | None):
        with self._lock:
            for key in (("conn", conn_id), ("role", role), ("all", None)):
                scoped = self._values.get(key)
                if scoped and name in scoped:
                    return scoped[name]
        return DEFINITIONS[name][0]

    def effective(self, conn_id: int, role: str | None) -> dict:
        return {name: self.get(name, conn_id, role) for name in DEFINITIONS}

    def forget_conn(self, conn_id: int) -> None:
        with self._lock:
            self._values.pop(("conn", conn_id), None)

    def reset(self) -> None:
        with self._lock:
            self._values.clear()
