"""PTZ requests on the session: direct commands (705), presets (409-411), tours (412, 413),
3D positioning (414) and absolute positions (709, 710).

Only the queries 409, 413 and 709 are answered. Every command is decoded into the wire log,
and a layout the device cannot accept is recorded as a violation.
"""

import struct

from . import handler_kit as kit
from .answers import generated, register_default
from .session_role import SessionRole

QUERY_PRESET = 409
SET_PRESET = 410
CLEAR_PRESET = 411
SET_TOUR = 412
QUERY_TOUR = 413
PTZ_3D = 414
PTZ = 705
GET_POSITION = 709
SET_POSITION = 710

PTZ_COMMAND_SIZE = 24
PRESET_RECORD_SIZE = 52
PRESET_CALL_OFFSET = 32
TOUR_POINT_SIZE = 8
REQUEST_3D_SIZE = 44
POSITION_SIZE = 40
MAX_TOURS = 8
MAX_POINTS = 32
TOUR_ANSWER_SIZE = 256
PRESET_ANSWER_SIZE = 128


def ptz_command(role, message):
    check = kit.check_of(message, "PTZ command")
    decoded = None
    if check.size(PTZ_COMMAND_SIZE):
        check.u8(2, "marker byte", (0xFF,))
        check.zeros(6, PTZ_COMMAND_SIZE, "tail")
        data = check.data
        decoded = {"address": data[0], "channel": data[1], "code": data[3], "data1": data[4],
                   "data2": data[5]}
    kit.finish(message, check, decoded)
    return None


def preset_record(role, message):
    """410 set, 411 clear: the caller's record, of which bytes 32-35 name the preset."""
    check = kit.check_of(message, "preset record")
    decoded = None
    if check.size(PRESET_RECORD_SIZE):
        call = check.data[PRESET_CALL_OFFSET:PRESET_CALL_OFFSET + 4]
        decoded = {"action": "set" if message.command == SET_PRESET else "clear",
                   "address": call[0], "channel": call[1], "marker": call[2], "preset": call[3],
                   "record": check.data.hex()}
    kit.finish(message, check, decoded)
    return None


def set_tour(role, message):
    check = kit.check_of(message, "tour point")
    decoded = None
    if check.size(4 + TOUR_POINT_SIZE):
        key = check.u32(0, "tour key")
        decoded = {"channel": key >> 16, "tour": (key >> 8) & 0xFF, "point": key & 0xFF,
                   "action": {1: "add", 0: "remove"}.get(check.data[4], "?"),
                   "point_record": check.data[4:].hex()}
        check.u8(4, "add/remove byte", (0, 1))
        if decoded["tour"] >= MAX_TOURS or decoded["point"] >= MAX_POINTS:
            check.fail(f"tour {decoded['tour']} point {decoded['point']} out of range")
    kit.finish(message, check, decoded)
    return None


def query_tour(role, message):
    check = kit.check_of(message, "tour query")
    if not check.size(4):
        kit.finish(message, check, None)
        return kit.refused(role, QUERY_TOUR)
    key = check.u32(0, "tour key")
    decoded = {"channel": key >> 8, "tour": key & 0xFF}
    if key >> 16 or decoded["tour"] >= MAX_TOURS:
        check.fail(f"tour key {key:#x} out of range")
    if not kit.finish(message, check, decoded):
        return kit.refused(role, QUERY_TOUR)
    answer = kit.answers(role).get(QUERY_TOUR, f"{decoded['channel']}/{decoded['tour']}")
    return kit.reply(QUERY_TOUR, answer.data, answer.xml)


def query_preset(role, message):
    check = kit.check_of(message, "preset query")
    if not check.size(4):
        kit.finish(message, check, None)
        return kit.refused(role, QUERY_PRESET)
    value = check.u32(0, "value")
    kit.finish(message, check, {"value": value})
    answer = kit.answers(role).get(QUERY_PRESET, str(value))
    return kit.reply(QUERY_PRESET, answer.data, answer.xml)


def request_3d(role, message):
    check = kit.check_of(message, "3D positioning")
    decoded = None
    if check.size(4 + REQUEST_3D_SIZE):
        value, width, height, x, y, zoom_out = struct.unpack_from("<IHHiiB", check.data)
        decoded = {"value": value, "width": width, "height": height, "x": x, "y": y,
                   "zoom_out": zoom_out, "request": check.data[4:].hex()}
    kit.finish(message, check, decoded)
    return None


def get_position(role, message):
    check = kit.check_of(message, "position query")
    if not check.size(POSITION_SIZE):
        kit.finish(message, check, None)
        return kit.refused(role, GET_POSITION)
    kit.finish(message, check, {"record": check.data.hex()})
    answer = kit.answers(role).get(GET_POSITION, "*")
    return kit.reply(GET_POSITION, answer.data, answer.xml)


def set_position(role, message):
    """The position a later 709 answers with."""
    check = kit.check_of(message, "position")
    if check.size(POSITION_SIZE):
        kit.answers(role).set(GET_POSITION, "*", check.data, source="stored")
    kit.finish(message, check, {"record": check.data.hex()})
    return None


HANDLERS = {PTZ: ptz_command, SET_PRESET: preset_record, CLEAR_PRESET: preset_record,
            SET_TOUR: set_tour, QUERY_TOUR: query_tour, QUERY_PRESET: query_preset,
            PTZ_3D: request_3d, GET_POSITION: get_position, SET_POSITION: set_position}
DEFAULT_SIZES = {QUERY_PRESET: PRESET_ANSWER_SIZE, QUERY_TOUR: TOUR_ANSWER_SIZE,
                 GET_POSITION: POSITION_SIZE}

for _command, _handler in HANDLERS.items():
    SessionRole.add_handler(_command, _handler)
for _command, _size in DEFAULT_SIZES.items():
    register_default(_command, lambda key, c=_command, s=_size: generated(c, key, s))
