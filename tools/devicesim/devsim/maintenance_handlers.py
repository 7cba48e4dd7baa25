"""Maintenance requests on the session: reboot (701), default settings (702), key frames
(703), storage card (706 format, 707 information), factory test and mode (708, 726), log
level (729), log search (711) and the remote user check (731).

The fire-and-forget commands are only decoded; 707, 708, 711 and 731 are answered.
"""

from . import handler_kit as kit
from . import wire
from .answers import generated, register_default
from .session_role import SessionRole

REBOOT = 701
DEFAULT_PARAM = 702
FORCE_KEYFRAME = 703
FORMAT_SD = 706
SD_INFO = 707
FACTORY_TEST = 708
SEARCH_LOG = 711
FACTORY_MODE = 726
SET_LOG_LEVEL = 729
CHECK_USER = 731

SEARCH_LOG_SIZE = 84
CHECK_USER_SIZE = 116
USER_FIELD = 32
PASSWORD_FIELD = 16
SD_INFO_SIZE = 8
LOG_ANSWER_SIZE = 3000


def _empty(what: str):
    def handle(role, message):
        check = kit.check_of(message, what)
        check.size(0)
        kit.finish(message, check, {})
        return None
    return handle


def _one_u32(what: str, name: str):
    def handle(role, message):
        check = kit.check_of(message, what)
        decoded = {name: check.u32(0, name)} if check.size(4) else None
        kit.finish(message, check, decoded)
        return None
    return handle


def default_param(role, message):
    """u32 value, u32 count, then count u32 items (the plain form: value 1, count 0)."""
    check = kit.check_of(message, "default settings")
    decoded = None
    if len(check.data) < 8 or len(check.data) % 4:
        check.fail(f"{len(check.data)} bytes, expected value, count and items")
    else:
        value, count = check.u32(0, "value"), check.u32(4, "count")
        items = [wire.u32(check.data, 8 + 4 * i) for i in range(len(check.data) // 4 - 2)]
        if count != len(items):
            check.fail(f"count {count} with {len(items)} items")
        decoded = {"value": value, "count": count, "items": items[:64]}
    kit.finish(message, check, decoded)
    return None


def force_keyframe(role, message):
    check = kit.check_of(message, "key frame request")
    decoded = None
    if check.size(4):
        check.zeros(2, 4, "tail")
        decoded = {"channel": check.data[0], "stream": check.data[1]}
    kit.finish(message, check, decoded)
    return None


def sd_info(role, message):
    check = kit.check_of(message, "storage card information")
    if not check.size(4):
        kit.finish(message, check, None)
        return kit.refused(role, SD_INFO)
    value = check.u32(0, "value")
    kit.finish(message, check, {"value": value})
    return kit.reply(SD_INFO, kit.answers(role).get(SD_INFO, str(value)).data)


def factory_test(role, message):
    check = kit.check_of(message, "factory test")
    if not check.size(16):
        kit.finish(message, check, None)
        return kit.refused(role, FACTORY_TEST)
    kit.finish(message, check, {name: check.u32(4 * i, name) for i, name in enumerate("abcd")})
    return wire.Outgoing(command=FACTORY_TEST)


def search_log(role, message):
    """u16 type, two zero bytes, 8 bytes begin, 8 bytes end (zeros when none), 64 zeros."""
    check = kit.check_of(message, "log search")
    if not check.size(SEARCH_LOG_SIZE):
        kit.finish(message, check, None)
        return kit.refused(role, SEARCH_LOG)
    check.zeros(2, 4, "after the type")
    check.zeros(20, SEARCH_LOG_SIZE, "tail")
    decoded = {"type": check.u16(0, "type"), "begin": check.data[4:12].hex(),
               "end": check.data[12:20].hex()}
    if not kit.finish(message, check, decoded):
        return kit.refused(role, SEARCH_LOG)
    answer = kit.answers(role).get(SEARCH_LOG, str(decoded["type"]))
    return kit.reply(SEARCH_LOG, answer.data, answer.xml)


def check_user(role, message):
    """User name in 32 bytes (terminated), then 84 bytes starting with the password's first
    16 bytes; answered with the account check's result."""
    check = kit.check_of(message, "remote user check")
    if not check.size(CHECK_USER_SIZE):
        kit.finish(message, check, None)
        return kit.refused(role, CHECK_USER)
    user = check.text(0, USER_FIELD, "user name", terminated=True)
    password = check.text(USER_FIELD, PASSWORD_FIELD, "password", terminated=False)
    check.zeros(USER_FIELD + PASSWORD_FIELD, CHECK_USER_SIZE, "tail")
    if not kit.finish(message, check, {"user": kit.text_of(user),
                                       "password": kit.text_of(password)}):
        return kit.refused(role, CHECK_USER)
    if role.device.credentials_match(user, password):
        return wire.Outgoing(command=CHECK_USER)
    return wire.Outgoing(command=CHECK_USER, result=role.device.refusal("bad_credentials"))


HANDLERS = {REBOOT: _empty("reboot"), FACTORY_MODE: _empty("factory mode"),
            DEFAULT_PARAM: default_param, FORCE_KEYFRAME: force_keyframe,
            FORMAT_SD: _one_u32("card format", "card"),
            SET_LOG_LEVEL: _one_u32("log level", "level"),
            SD_INFO: sd_info, FACTORY_TEST: factory_test, SEARCH_LOG: search_log,
            CHECK_USER: check_user}
DEFAULT_SIZES = {SD_INFO: SD_INFO_SIZE, SEARCH_LOG: LOG_ANSWER_SIZE}

for _command, _handler in HANDLERS.items():
    SessionRole.add_handler(_command, _handler)
for _command, _size in DEFAULT_SIZES.items():
    register_default(_command, lambda key, c=_command, s=_size: generated(c, key, s))
