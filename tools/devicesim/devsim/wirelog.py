"""The wire log: every message both ways and every connection event, in commit order.

Records are plain dicts so that the control channel can hand them out as JSON. Message
records carry conn, role, dir ("in"/"out"), the header fields, the first payload bytes in hex,
the payload's SHA-256 and a monotonic time stamp; handlers may add "decoded", "violations"
and "check". Event records have dir "event" and an "event" name. Whole payloads are kept
(for the payload query) up to a retention budget, oldest dropped first.
"""

import collections
import threading
import time

_MISSING = object()


def lookup(record: dict, path: str):
    """Value at a dotted path ("check.ok"), or None when absent."""
    value = record
    for key in path.split("."):
        if not isinstance(value, dict):
            return None
        value = value.get(key, _MISSING)
        if value is _MISSING:
            return None
    return value


def matches(record: dict, conditions: dict) -> bool:
    """Every condition holds: equality, or membership when the wanted value is a list;
    "since" selects records after a sequence number."""
    for key, wanted in conditions.items():
        if key == "since":
            if record["seq"] <= wanted:
                return False
            continue
        value = lookup(record, key)
        if isinstance(wanted, list):
            if value not in wanted:
                return False
        elif value != wanted:
            return False
    return True


class WireLog:
    def __init__(self, retain_bytes: int = 256 * 1024 * 1024):
        self._cond = threading.Condition()
        self._records: list[dict] = []
        self._payloads: collections.OrderedDict[int, bytes] = collections.OrderedDict()
        self._retained = 0
        self._retain_bytes = retain_bytes
        self._next_seq = 1
        self._counters = collections.Counter()

    def add(self, record: dict, payload: bytes | None = None) -> int:
        with self._cond:
            seq = self._next_seq
            self._next_seq += 1
            record["seq"] = seq
            record.setdefault("t", time.monotonic())
            self._records.append(record)
            self._count(record)
            if payload is not None:
                self._retain(seq, payload)
            self._cond.notify_all()
            return seq

    def query(self, conditions: dict) -> list[dict]:
        with self._cond:
            return [dict(r) for r in self._records if matches(r, conditions)]

    def wait_for(self, conditions: dict, count: int, timeout: float) -> tuple[bool, list[dict]]:
        """Waits until at least count records match; returns (reached, matching records)."""
        deadline = time.monotonic() + timeout
        found: list[dict] = []
        scanned = 0
        with self._cond:
            while True:
                found += [r for r in self._records[scanned:] if matches(r, conditions)]
                scanned = len(self._records)
                remaining = deadline - time.monotonic()
                if len(found) >= count or remaining <= 0:
                    return len(found) >= count, [dict(r) for r in found]
                self._cond.wait(remaining)

    def payload(self, seq: int) -> bytes | None:
        with self._cond:
            return self._payloads.get(seq)

    def counters(self) -> dict:
        with self._cond:
            result = {"connections": {}, "accepted": 0, "messages_in": 0, "messages_out": 0,
                      "heartbeats": 0, "close_notices": 0, "violations": 0, "bad_magic": 0}
            for key, value in self._counters.items():
                if key.startswith("role:"):
                    result["connections"][key[5:]] = value
                else:
                    result[key] = value
            return result

    def violations(self) -> list[dict]:
        with self._cond:
            return [dict(r) for r in self._records if r.get("violations")]

    def clear(self) -> None:
        """Drops records and counters; sequence numbers keep rising, so a stale 'since'
        never matches old records by accident."""
        with self._cond:
            self._records.clear()
            self._payloads.clear()
            self._retained = 0
            self._counters.clear()
            self._cond.notify_all()

    def _count(self, record: dict) -> None:
        direction = record.get("dir")
        if direction == "event":
            event = record["event"]
            if event == "accept":
                self._counters["accepted"] += 1
            elif event == "role":
                self._counters["role:" + record["role"]] += 1
            return
        self._counters["messages_" + direction] += 1
        if record.get("violations"):
            self._counters["violations"] += 1
        if direction == "in" and record.get("magic") != 0x8877:
            self._counters["bad_magic"] += 1
        if direction == "in" and record.get("command") == 400:
            self._counters["heartbeats"] += 1
        if direction == "in" and record.get("command") == 199:
            self._counters["close_notices"] += 1

    def _retain(self, seq: int, payload: bytes) -> None:
        if len(payload) > self._retain_bytes:
            return
        self._payloads[seq] = payload
        self._retained += len(payload)
        while self._retained > self._retain_bytes:
            _, dropped = self._payloads.popitem(last=False)
            self._retained -= len(dropped)
