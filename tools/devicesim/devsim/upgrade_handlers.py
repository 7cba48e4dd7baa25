"""Firmware upgrade on the session: the image (704), the pre-check (712) and the request not to
reboot afterwards (716).

The image is one message whose length is the image size; it may be many MiB, so a watcher
hashes it as it streams in and keeps its 48-byte head. Once the last byte is in, the device
plays the outcome the "upgrade" knob scripts: its progress (402 with a u32 percent, one
message per entry), then the end: 403 with a u32 value ("done"), 704 with a non-zero result
("refuse"), or nothing ("none"). With "stall_after" the device stops reading once that many
image bytes have arrived, so the client's sends stall.
"""

import hashlib
import struct

from . import handler_kit as kit
from . import knobs, wire
from .checks import RequestCheck
from .payloads import DescriptionError
from .session_role import SessionRole

UPGRADE_CHECK = 712
NO_UPGRADE_REBOOT = 716
IMAGE_HEAD_SIZE = 48
IMAGE_MARK = b"ABUF"
STALL_RCVBUF = 4096

DEFAULT_UPGRADE = {"percents": [30, 60, 100], "outcome": "done", "value": 1, "result": 0x80008F0C,
                   "delay_ms": 10, "stall_after": None, "check_result": 0}


def _upgrade(value):
    if not isinstance(value, dict):
        raise DescriptionError("upgrade must be an object")
    merged = dict(DEFAULT_UPGRADE)
    for name, item in value.items():
        if name not in DEFAULT_UPGRADE:
            raise DescriptionError(f"unknown upgrade field {name}")
        merged[name] = item
    if merged["outcome"] not in ("done", "refuse", "none"):
        raise DescriptionError("outcome must be done, refuse or none")
    if not all(isinstance(p, int) and 0 <= p <= 0xFFFFFFFF for p in merged["percents"]):
        raise DescriptionError("percents must be u32 values")
    return merged


knobs.DEFINITIONS.update({
    # what the device does with an image: progress, outcome, a stall while receiving
    "upgrade": (dict(DEFAULT_UPGRADE), _upgrade),
})


class ImageWatcher:
    """Hashes the image, keeps its head, and stops the connection's reading at the stall
    point of the upgrade knob."""

    def __init__(self, role, header):
        self._role = role
        self._hash = hashlib.sha256()
        self._head = bytearray()
        self._bytes = 0
        self._stall_after = role.connection.knob("upgrade")["stall_after"]

    def add(self, chunk) -> None:
        chunk = bytes(chunk)
        self._head += chunk[:max(0, IMAGE_HEAD_SIZE - len(self._head))]
        self._hash.update(chunk)
        before, self._bytes = self._bytes, self._bytes + len(chunk)
        if self._stall_after is not None and before < self._stall_after <= self._bytes:
            self._role.connection.set_reading(False, STALL_RCVBUF)

    def result(self) -> dict:
        return {"head": bytes(self._head).hex(), "image_bytes": self._bytes,
                "image_sha256": self._hash.hexdigest()}


def upgrade_image(role, message):
    watched = message.watched or {}
    head = bytes.fromhex(watched.get("head", ""))
    check = RequestCheck(b"", "upgrade image")
    if head[:4] != IMAGE_MARK:
        check.fail(f"image starts with {head[:4].hex()}, not ABUF")
    kit.finish(message, check, dict(watched, check_byte=head[25] if len(head) > 25 else None))
    script = role.connection.knob("upgrade")
    delay = script["delay_ms"] / 1000
    messages = [wire.Outgoing(command=wire.UPGRADE_PERCENT, payload=struct.pack("<I", p))
                for p in script["percents"]]
    if script["outcome"] == "done":
        messages.append(wire.Outgoing(command=wire.UPGRADE_DONE,
                                      payload=struct.pack("<I", script["value"])))
    elif script["outcome"] == "refuse":
        messages.append(wire.Outgoing(command=wire.UPGRADE, result=script["result"]))
    if not messages:
        return None
    first = messages[0]
    first.followers = [(delay, m) for m in messages[1:]]
    return first


def upgrade_check(role, message):
    check = kit.check_of(message, "upgrade check")
    check.size(0)
    kit.finish(message, check, {})
    return wire.Outgoing(command=UPGRADE_CHECK,
                         result=role.connection.knob("upgrade")["check_result"])


def no_upgrade_reboot(role, message):
    check = kit.check_of(message, "no reboot after the upgrade")
    check.size(0)
    kit.finish(message, check, {})
    return None


SessionRole.add_handler(wire.UPGRADE, upgrade_image)
SessionRole.add_watcher(wire.UPGRADE, ImageWatcher)
SessionRole.add_handler(UPGRADE_CHECK, upgrade_check)
SessionRole.add_handler(NO_UPGRADE_REBOOT, no_upgrade_reboot)
