"""The simulated device: its accounts, its device record and its live sessions.

The device record is the 292-byte payload of a successful login. Its bytes are a seeded
pattern except the device id (60-75), the version text (from 76) and the session id
(288-291), so that a copy the library hands out can be compared byte for byte.
"""

import copy
import random
import struct
import threading

from . import wire
from .payloads import DescriptionError, integer

RECORD_SIZE = 292
ID_OFFSET = 60
ID_SIZE = 16
VERSION_OFFSET = 76
SESSION_ID_OFFSET = 288
MAX_VERSION = SESSION_ID_OFFSET - VERSION_OFFSET

DEFAULT_CONFIG = {
    "accounts": [{"user": "admin", "password": "123456"}],
    "max_users": 8,
    "device": {
        "device_id": "SIMDEV-000000001",
        "version": "V1.0.4.3-build:20250717000000",
        # false: the version text fills its whole field without a terminating NUL
        "version_terminated": True,
        # login reply header bytes 20-23
        "capability": 0,
        # client kind expected in every open request
        "client_kind": 2,
        # results of refused open requests
        "refusals": {
            "bad_credentials": wire.BAD_CREDENTIALS,
            "too_many_users": wire.TOO_MANY_USERS,
            "unknown_session": wire.NO_PERMISSION,
            "malformed": wire.BAD_REQUEST,
        },
        # [{"offset": n, "hex": "..."}] written over the record after everything else
        "patches": [],
        # a fixed session id instead of fresh ones (null: fresh)
        "session_id": None,
        "pattern_seed": 292,
    },
}


def _text(value, name: str, limit: int) -> bytes:
    if not isinstance(value, str):
        raise DescriptionError(f"{name} must be text")
    data = value.encode("utf-8")
    if len(data) > limit:
        raise DescriptionError(f"{name} longer than {limit} bytes")
    return data


def _accounts(value) -> dict[bytes, bytes]:
    if not isinstance(value, list):
        raise DescriptionError("accounts must be a list of {user, password}")
    table = {}
    for entry in value:
        if not isinstance(entry, dict):
            raise DescriptionError("accounts must be a list of {user, password}")
        table[_text(entry.get("user"), "user", 64)] = _text(entry.get("password"), "password", 64)
    return table


def _device(value: dict, base: dict) -> dict:
    if not isinstance(value, dict):
        raise DescriptionError("device must be an object")
    merged = copy.deepcopy(base)
    for key, item in value.items():
        if key not in merged:
            raise DescriptionError(f"unknown device field {key}")
        if key == "refusals":
            if not isinstance(item, dict) or not set(item) <= set(merged["refusals"]):
                raise DescriptionError("unknown refusal")
            merged["refusals"].update({k: integer(item, k, 0, 32) for k in item})
        else:
            merged[key] = item
    _text(merged["device_id"], "device_id", ID_SIZE)
    _text(merged["version"], "version", MAX_VERSION - 1)
    for name, bits in (("capability", 32), ("client_kind", 16), ("pattern_seed", 32)):
        integer(merged, name, 0, bits)
    if merged["session_id"] is not None and integer(merged, "session_id", 0, 32) == 0:
        raise DescriptionError("a session id is never 0")
    for patch in merged["patches"]:
        offset = integer(patch, "offset", 0, 16)
        if offset + len(bytes.fromhex(patch.get("hex", ""))) > RECORD_SIZE:
            raise DescriptionError("patch beyond the record")
    return merged


class Device:
    """Thread-safe: connections of all roles ask it concurrently."""

    def __init__(self, config: dict | None, seed: int):
        self._lock = threading.Lock()
        self._random = random.Random(seed)
        self._initial = self._parse(config or {})
        self._accounts, self._max_users, self._device = self._initial
        self._sessions: dict[int, dict] = {}

    @staticmethod
    def _parse(config: dict) -> tuple:
        if not isinstance(config, dict):
            raise DescriptionError("configuration must be an object")
        unknown = set(config) - set(DEFAULT_CONFIG)
        if unknown:
            raise DescriptionError(f"unknown configuration keys {sorted(unknown)}")
        accounts = _accounts(config.get("accounts", DEFAULT_CONFIG["accounts"]))
        max_users = integer(config, "max_users", DEFAULT_CONFIG["max_users"], 16)
        device = _device(config.get("device", {}), DEFAULT_CONFIG["device"])
        return accounts, max_users, device

    def set_accounts(self, accounts, max_users=None) -> None:
        table = _accounts(accounts)
        with self._lock:
            self._accounts = table
            if max_users is not None:
                self._max_users = integer({"m": max_users}, "m", 0, 16)

    def set_device(self, fields: dict) -> None:
        with self._lock:
            self._device = _device(fields, self._device)

    def reset(self) -> None:
        with self._lock:
            self._accounts, self._max_users, self._device = self._initial
            self._sessions.clear()

    def setting(self, name: str):
        with self._lock:
            return copy.deepcopy(self._device[name])

    def refusal(self, name: str) -> int:
        with self._lock:
            return self._device["refusals"][name]

    def login(self, user: bytes, password: bytes, conn_id: int) -> tuple[int, int]:
        """(result, session id): checks the credentials (the password as far as the request
        carries it, 16 bytes) and the number of users, and registers a new session."""
        with self._lock:
            if not self._credentials_match(user, password):
                return self._device["refusals"]["bad_credentials"], 0
            if len(self._sessions) >= self._max_users:
                return self._device["refusals"]["too_many_users"], 0
            session_id = self._device["session_id"] or self._fresh_session_id()
            self._sessions[session_id] = {"conn": conn_id, "user": user.decode("utf-8", "replace")}
            return wire.OK, session_id

    def credentials_match(self, user: bytes, password: bytes) -> bool:
        with self._lock:
            return self._credentials_match(user, password)

    def _credentials_match(self, user: bytes, password: bytes) -> bool:
        """Called with the lock held; requests carry at most 16 password bytes."""
        stored = self._accounts.get(user)
        return stored is not None and stored[:16] == password

    def is_live_session(self, session_id: int) -> bool:
        with self._lock:
            return session_id in self._sessions

    def end_session(self, session_id: int) -> None:
        with self._lock:
            self._sessions.pop(session_id, None)

    def end_sessions_of(self, conn_id: int) -> None:
        with self._lock:
            for session_id in [s for s, info in self._sessions.items() if info["conn"] == conn_id]:
                del self._sessions[session_id]

    def sessions(self) -> list[dict]:
        with self._lock:
            return [dict(info, session_id=sid) for sid, info in self._sessions.items()]

    def record(self, session_id: int) -> bytes:
        """The 292-byte device record of a login."""
        with self._lock:
            device = self._device
            data = bytearray(random.Random(device["pattern_seed"]).randbytes(RECORD_SIZE))
            device_id = device["device_id"].encode("utf-8")
            data[ID_OFFSET:ID_OFFSET + ID_SIZE] = device_id.ljust(ID_SIZE, b"\0")
            version = device["version"].encode("utf-8")
            if device["version_terminated"]:
                version += b"\0"
            else:
                version = version.ljust(MAX_VERSION, b"x")
            data[VERSION_OFFSET:VERSION_OFFSET + len(version)] = version
            struct.pack_into("<I", data, SESSION_ID_OFFSET, session_id)
            for patch in device["patches"]:
                raw = bytes.fromhex(patch.get("hex", ""))
                data[patch["offset"]:patch["offset"] + len(raw)] = raw
            return bytes(data)

    def _fresh_session_id(self) -> int:
        while True:
            candidate = self._random.getrandbits(32)
            if candidate and candidate not in self._sessions:
                return candidate
