"""The discovery datagram as the simulated device reads and writes it: a 108-byte head
(mostly big-endian), then a body that is plain (mode 2) or RC4-encrypted with the session
string (mode 3). Requests carry inner commands 24 (search) and 25-27 (broadcast
configuration); answers carry 23 and the device's description as XML.

This is the simulator's own reading of the format; it shares nothing with netsdk/.
"""

import dataclasses
import random
import re
import struct
from xml.etree import ElementTree

from .rc4 import rc4

HEAD_SIZE = 108
REQUEST_MARK = b"\xfe\x10"
ANSWER_MARK = b"\xff\x10"
CONSTANT = 0x11332244
LENGTH_EXTRA = 80  # bytes 24-27 carry the body length + 80
SESSION_KEY = b"mv_finder_tok"
RANDOM_KEY = b"QX_DEMO"
SESSION_LENGTH = 4

ANSWER = 23
SEARCH = 24
NETWORK = 25
REBOOT = 26
RESET = 27
CONFIG_COMMANDS = (NETWORK, REBOOT, RESET)

PLAIN = 2
ENCRYPTED = 3

SEARCH_BODY = (b'<?xml version="1.0" encoding="UTF-8" standalone="yes" ?> '
               b'<MulticastRequestCommand DeviceType="0" />')
XML_DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>'

_HEX4 = re.compile(rb"[0-9a-f]{4}")


def fresh_hex4(rng: random.Random) -> bytes:
    return b"%04x" % rng.randrange(1 << 16)


@dataclasses.dataclass
class Request:
    mode: int = 0
    command: int = 0
    mac_tail: bytes = b""
    random_text: bytes = b""
    session: bytes = b""
    body: bytes = b""
    violations: list = dataclasses.field(default_factory=list)

    def record(self) -> dict:
        return {"mode": self.mode, "command": self.command, "mac_tail": self.mac_tail.hex(),
                "random": self.random_text.decode("latin-1"),
                "session": self.session.decode("latin-1"),
                "body": self.body.decode("utf-8", "backslashreplace"),
                "violations": self.violations}


def parse_request(data: bytes) -> Request:
    """Checks every constant of the head; the findings go into violations."""
    request = Request()
    problems = request.violations
    if len(data) < HEAD_SIZE:
        problems.append(f"{len(data)} bytes, shorter than the head")
        return request

    def zero(start, end, what):
        if any(data[start:end]):
            problems.append(f"{what} (bytes {start}-{end - 1}) not zero: {data[start:end].hex()}")

    if data[0:2] != REQUEST_MARK:
        problems.append(f"bytes 0-1 are {data[0:2].hex()}, expected fe10")
    zero(2, 12, "after the mark")
    request.mode = data[12]
    if request.mode not in (PLAIN, ENCRYPTED):
        problems.append(f"mode (byte 12) is {request.mode}")
    request.mac_tail = data[13:16]
    zero(16, 24, "before the length")
    length_field, constant, request.command = struct.unpack_from(">III", data, 24)
    body_length = struct.unpack_from(">I", data, 104)[0]
    if constant != CONSTANT:
        problems.append(f"bytes 28-31 are {constant:#x}")
    if length_field != body_length + LENGTH_EXTRA:
        problems.append(f"bytes 24-27 are {length_field}, body length is {body_length}")
    if len(data) != HEAD_SIZE + body_length:
        problems.append(f"datagram of {len(data)} bytes, head announces {body_length}")
    if data[36] != 1:
        problems.append(f"byte 36 is {data[36]}")
    request.random_text = rc4(RANDOM_KEY, data[37:41])
    if not _HEX4.fullmatch(request.random_text):
        problems.append(f"random value decrypts to {request.random_text!r}")
    zero(41, 68, "after the random value")
    if data[102] != SESSION_LENGTH:
        problems.append(f"session string length (byte 102) is {data[102]}")
    request.session = rc4(SESSION_KEY, data[68:68 + SESSION_LENGTH])
    if not _HEX4.fullmatch(request.session):
        problems.append(f"session string decrypts to {request.session!r}")
    zero(72, 100, "after the session string")
    if (data[100], data[101], data[103]) != (1, 0, 0):
        problems.append(f"bytes 100, 101, 103 are {data[100]}, {data[101]}, {data[103]}")
    body = data[HEAD_SIZE:HEAD_SIZE + body_length]
    if request.mode == ENCRYPTED and request.session:
        body = rc4(request.session, body)
    request.body = body
    return request


@dataclasses.dataclass
class AnswerShape:
    """Fields of an answer that a fault may override."""

    mode: int = PLAIN
    mark: bytes = ANSWER_MARK
    session: bytes | None = None  # None: fresh four hex digits
    session_length: int = SESSION_LENGTH  # byte 102
    length_field: int | None = None  # bytes 24-27
    announced: int | None = None  # bytes 104-107
    pad_to: int | None = None  # body padded with spaces to this size


def build_answer(body: bytes, shape: AnswerShape, rng: random.Random) -> bytes:
    session = shape.session if shape.session is not None else fresh_hex4(rng)
    if shape.pad_to is not None and len(body) < shape.pad_to:
        body = body + b" " * (shape.pad_to - len(body))
    if shape.mode == ENCRYPTED:
        body = rc4(session, body)
    head = bytearray(HEAD_SIZE)
    head[0:2] = shape.mark
    head[12] = shape.mode
    length_field = len(body) + LENGTH_EXTRA if shape.length_field is None else shape.length_field
    announced = len(body) if shape.announced is None else shape.announced
    struct.pack_into(">III", head, 24, length_field & 0xFFFFFFFF, CONSTANT, ANSWER)
    head[36] = 1
    head[37:41] = rc4(RANDOM_KEY, fresh_hex4(rng))
    head[68:68 + len(session[:32])] = rc4(SESSION_KEY, session[:32])[:32]
    head[100] = 1
    head[102] = shape.session_length & 0xFF
    struct.pack_into(">I", head, 104, announced & 0xFFFFFFFF)
    return bytes(head) + body


def answer_xml(attributes: dict) -> bytes:
    """The declaration and one root element carrying the attributes."""
    root = ElementTree.Element("DeviceInfo", {k: str(v) for k, v in attributes.items()})
    return (XML_DECLARATION + ElementTree.tostring(root, encoding="unicode")).encode("utf-8")


# The bodies of the broadcast configuration commands, with the values in named groups.
_MAC = r"(?P<mac>[0-9A-F]{2}(?::[0-9A-F]{2}){5})"
_TEMPLATES = {
    NETWORK: ("<eth mac='{mac}' ondhcp='{dhcp1}' ip='{ip}' submask='{submask}' "
              "gateway='{gateway}'>\n<dns ondhcp='{dhcp2}' dns1='{dns1}' dns2='{dns2}'/>\n"
              "</eth>\n"),
    REBOOT: "<reboot mac='{mac}'/>\n",
    RESET: "<reset mac='{mac}' filter='' module='' reboot='1' />\n",
}
_GROUPS = {"mac": _MAC, "dhcp1": r"(?P<dhcp1>\d+)", "dhcp2": r"(?P<dhcp2>\d+)",
           "ip": r"(?P<ip>[^'\n]*)", "submask": r"(?P<submask>[^'\n]*)",
           "gateway": r"(?P<gateway>[^'\n]*)", "dns1": r"(?P<dns1>[^'\n]*)",
           "dns2": r"(?P<dns2>[^'\n]*)"}


def render_config(command: int, values: dict) -> bytes:
    inner = _TEMPLATES[command].format(**values)
    return f"{XML_DECLARATION}\n<root>\n{inner}</root>\n".encode("utf-8")


def parse_config(command: int, body: bytes) -> tuple[dict | None, list]:
    """The values of a broadcast configuration body, read against its template; the body
    must equal the template rendered with them, byte for byte."""
    literal = render_config(command, {name: "\0" + name + "\0" for name in _GROUPS})
    pattern = re.escape(literal.decode("utf-8"))
    for name, group in _GROUPS.items():
        pattern = pattern.replace(re.escape("\0" + name + "\0"), group, 1)
    text = body.decode("utf-8", "backslashreplace")
    found = re.fullmatch(pattern, text)
    if not found:
        return None, [f"body does not follow the template of command {command}: {text!r}"]
    values = {k: v for k, v in found.groupdict().items() if v is not None}
    if render_config(command, dict(dict.fromkeys(_GROUPS, ""), **values)) != body:
        return values, ["body differs from the template rendered with its values"]
    return values, []
