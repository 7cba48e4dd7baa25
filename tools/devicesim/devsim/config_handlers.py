"""Configuration requests on the session: blocks by type and channel (404 read, 405 write) in
plain, session-encrypted and raw (multi-configuration) form, capability queries (408, 418),
I/O control (406), module requests (502), parameter checks (715), calibration data (717) and
video media information (718).

The session form: 84 bytes, flags 0x10; bytes 4.. hold the session string (bytes 20-21 give
its length, 4) RC4-encrypted under the fixed key text; the configuration data travels
RC4-encrypted under the session string itself, in both directions.
"""

import hashlib
import re
import struct

from . import handler_kit as kit
from . import wire
from .answers import generated, register_default
from .checks import RequestCheck
from .rc4 import rc4
from .session_role import SessionRole

GET_CONFIG = 404
SET_CONFIG = 405
IO_CONTROL = 406
GET_CAPABILITY = 408
GET_CAPABILITY_V20 = 418
MODULE_REQUEST = 502
VERIFY_PARAM = 715
GET_CALIBRATION = 717
VIDEO_MEDIA_INFO = 718

SETUP_KEY = b"qx_setup_word"
SESSION_FORM_SIZE = 84
PLAIN_FORM_SIZE = 4
SESSION_STRING_SIZE = 4
SESSION_STRING_FIELD = (4, 20)
MODULE_HEADER_SIZE = 40
# devices newer than this version expect the session form
REFERENCE_VERSION = "V1.0.4.3-build:20250717000000"
VERIFY_DEFAULT_MASK = 0x5A


def _version_parts(text: str):
    pieces = text.split("-build:")
    if len(pieces) != 2 or len(pieces[0]) < 2:
        return None
    numbers = []
    for piece in pieces[0][1:].split("."):
        digits = re.match(r"\s*[+-]?\d+", piece)
        numbers.append(int(digits.group()) if digits else 0)
    return numbers, pieces[1]


def newer_than_reference(version: str) -> bool:
    """Whether a device with this version uses the session form (strictly newer numbers, or
    equal numbers and a greater build date in its first eight characters)."""
    device, reference = _version_parts(version), _version_parts(REFERENCE_VERSION)
    if device is None:
        return False
    width = max(len(device[0]), len(reference[0]))
    for mine, theirs in zip(device[0] + [0] * width, reference[0] + [0] * width):
        if mine != theirs:
            return mine > theirs
    if len(device[1]) < 8:
        return False
    return device[1][:8].encode() > reference[1][:8].encode()


def _session_form(role, check) -> dict | None:
    """Type, channel and the decrypted session string of an 84-byte session form."""
    if not check.size(SESSION_FORM_SIZE):
        return None
    length = check.u16(20, "session string length", SESSION_STRING_SIZE)
    start, end = SESSION_STRING_FIELD
    length = min(length, end - start)
    string = rc4(SETUP_KEY, check.data[start:start + length]) if length else b""
    check.zeros(start + length, end, "after the session string")
    check.zeros(22, SESSION_FORM_SIZE, "tail")
    if not re.fullmatch(rb"[0-9a-f]{4}", string):
        check.fail(f"session string {string!r} is not four lowercase hexadecimal digits")
    version = role.device.setting("version")
    if not newer_than_reference(version):
        check.fail(f"session form sent to a device of version {version}")
    return {"form": "session", "type": check.u16(0, "type"), "channel": check.u16(2, "channel"),
            "session_string": kit.text_of(string)}


def _config_key(decoded: dict) -> str:
    return f"{decoded['type']}/{decoded['channel']}"


def _data_findings(data: bytes) -> dict:
    return {"data_length": len(data), "data_sha256": hashlib.sha256(data).hexdigest(),
            "data_head": kit.head_hex(data)}


def get_config(role, message):
    check = kit.check_of(message, "configuration read")
    store = kit.answers(role)
    flags = message.header.flags
    if flags == wire.FLAG_SESSION_ENCRYPTED:
        decoded = _session_form(role, check)
        if not kit.finish(message, check, decoded):
            return kit.refused(role, GET_CONFIG)
        answer = store.get(GET_CONFIG, _config_key(decoded))
        key = decoded["session_string"].encode()
        return kit.reply(GET_CONFIG, rc4(key, answer.data), answer.xml,
                         wire.FLAG_SESSION_ENCRYPTED)
    if flags != 0:
        check.fail(f"flags {flags:#x}, expected 0 or 0x10")
    if len(check.data) == PLAIN_FORM_SIZE:
        decoded = {"form": "plain", "type": check.u16(0, "type"),
                   "channel": check.u16(2, "channel")}
        key = _config_key(decoded)
    else:
        decoded = {"form": "raw", "request_length": len(check.data)}
        key = check.data.hex()
    if not kit.finish(message, check, decoded):
        return kit.refused(role, GET_CONFIG)
    answer = store.get(GET_CONFIG, key)
    return kit.reply(GET_CONFIG, answer.data, answer.xml)


def set_config(role, message):
    """Stores the block (decrypted in the session form) where a later read finds it. A
    plain write cannot be told from a raw one; both are decoded as type, channel, data."""
    check = kit.check_of(message, "configuration write")
    flags = message.header.flags
    if flags == wire.FLAG_SESSION_ENCRYPTED:
        form = RequestCheck(check.data[:SESSION_FORM_SIZE], check.what)
        decoded = _session_form(role, form)
        check.violations += form.violations
        data = rc4(decoded["session_string"].encode(), check.data[SESSION_FORM_SIZE:]) \
            if decoded and decoded["session_string"] else b""
    else:
        if flags != 0:
            check.fail(f"flags {flags:#x}, expected 0 or 0x10")
        decoded = None
        data = b""
        if len(check.data) >= PLAIN_FORM_SIZE:
            decoded = {"form": "plain", "type": check.u16(0, "type"),
                       "channel": check.u16(2, "channel")}
            data = check.data[PLAIN_FORM_SIZE:]
        else:
            check.fail(f"{len(check.data)} bytes, shorter than type and channel")
    if decoded:
        decoded.update(_data_findings(data))
    if not kit.finish(message, check, decoded):
        return kit.refused(role, SET_CONFIG)
    kit.answers(role).set(GET_CONFIG, _config_key(decoded), data,
                          data.lstrip().startswith(b"<"), source="stored")
    return wire.Outgoing(command=SET_CONFIG)


def io_control(role, message):
    check = kit.check_of(message, "I/O control")
    decoded = None
    if check.size(12):
        a, c, b, d = struct.unpack("<IHHI", check.data)
        decoded = {"a": a, "b": b, "c": c, "d": d}
    kit.finish(message, check, decoded)
    return None  # the library waits for no answer


def _query_by_request(command: int):
    """Capability queries: the answer depends on the caller's request bytes."""
    def handle(role, message):
        check = kit.check_of(message, f"capability query {command}")
        kit.finish(message, check, {"request_length": len(check.data)})
        answer = kit.answers(role).get(command, check.data.hex())
        return kit.reply(command, answer.data, answer.xml)
    return handle


def module_request(role, message):
    check = kit.check_of(message, "module request")
    decoded = None
    if len(check.data) < MODULE_HEADER_SIZE:
        check.fail(f"{len(check.data)} bytes, shorter than the module header")
    else:
        decoded = {"module_header": check.data[:MODULE_HEADER_SIZE].hex(),
                   **_data_findings(check.data[MODULE_HEADER_SIZE:])}
    if not kit.finish(message, check, decoded):
        return kit.refused(role, MODULE_REQUEST)
    answer = kit.answers(role).get(MODULE_REQUEST, "*")
    return kit.reply(MODULE_REQUEST, answer.data, answer.xml)


def verify_param(role, message):
    """The answer may not be longer than the data (the client reads it into the data)."""
    check = kit.check_of(message, "parameter check")
    if len(check.data) < 4:
        check.fail(f"{len(check.data)} bytes, shorter than kind and value")
        kit.finish(message, check, None)
        return kit.refused(role, VERIFY_PARAM)
    data = check.data[4:]
    decoded = {"kind": check.u16(0, "kind"), "value": check.u16(2, "value"),
               **_data_findings(data)}
    kit.finish(message, check, decoded)
    answer = kit.answers(role).get(VERIFY_PARAM, f"{decoded['kind']}/{decoded['value']}")
    if answer.source == "default":
        answer.data = bytes(byte ^ VERIFY_DEFAULT_MASK for byte in data)
    return kit.reply(VERIFY_PARAM, answer.data, answer.xml)


def calibration(role, message):
    check = kit.check_of(message, "calibration query")
    check.size(0)
    kit.finish(message, check, {})
    answer = kit.answers(role).get(GET_CALIBRATION, "*")
    return kit.reply(GET_CALIBRATION, answer.data, answer.xml)


def video_media_info(role, message):
    check = kit.check_of(message, "video media information")
    if not check.size(8):
        kit.finish(message, check, None)
        return kit.refused(role, VIDEO_MEDIA_INFO)
    selector = check.u32(0, "channel and stream")
    decoded = {"channel": selector & 0xFFFF, "stream": selector >> 16,
               "value": check.u32(4, "value")}
    kit.finish(message, check, decoded)
    answer = kit.answers(role).get(
        VIDEO_MEDIA_INFO, f"{decoded['channel']}/{decoded['stream']}/{decoded['value']}")
    return kit.reply(VIDEO_MEDIA_INFO, answer.data, answer.xml)


HANDLERS = {GET_CONFIG: get_config, SET_CONFIG: set_config, IO_CONTROL: io_control,
            GET_CAPABILITY: _query_by_request(GET_CAPABILITY),
            GET_CAPABILITY_V20: _query_by_request(GET_CAPABILITY_V20),
            MODULE_REQUEST: module_request, VERIFY_PARAM: verify_param,
            GET_CALIBRATION: calibration, VIDEO_MEDIA_INFO: video_media_info}

# default answer sizes: what a device holds when the test has set nothing
DEFAULT_SIZES = {GET_CONFIG: 64, GET_CAPABILITY: 96, GET_CAPABILITY_V20: 96,
                 MODULE_REQUEST: 200, GET_CALIBRATION: 1024, VIDEO_MEDIA_INFO: 128}


for _command, _handler in HANDLERS.items():
    SessionRole.add_handler(_command, _handler)
for _command, _size in DEFAULT_SIZES.items():
    register_default(_command, lambda key, c=_command, s=_size: generated(c, key, s))
