"""Connection roles and their handler tables.

The first message on a connection decides its role (the open command of the role). Each role
class keeps a table from command to handler; a handler takes the incoming message and returns
the reply it proposes (an Outgoing) or None. Handlers only compute: they record what they found
with message.note() and never send, so that the request is logged before its reply. Later
features add commands with @handles in a subclass or with Role.add_handler.
"""

from . import wire

_ROLES_BY_OPEN: dict[int, type] = {}


def handles(*commands: int):
    def mark(function):
        function.handled_commands = commands
        return function
    return mark


def role_for_open(command: int) -> type | None:
    return _ROLES_BY_OPEN.get(command)


def role_named(name: str) -> type | None:
    for role in _ROLES_BY_OPEN.values():
        if role.name == name:
            return role
    return None


def role_names() -> list[str]:
    return [role.name for role in _ROLES_BY_OPEN.values()]


class Role:
    name = ""
    open_command = 0
    # largest reply payload the library accepts for the open request
    max_open_reply = 0
    handlers: dict = {}
    watchers: dict = {}

    def __init_subclass__(cls, **kwargs):
        super().__init_subclass__(**kwargs)
        cls.handlers = dict(cls.handlers)
        for attribute in vars(cls).values():
            for command in getattr(attribute, "handled_commands", ()):
                cls.handlers[command] = attribute
        if cls.open_command:
            cls.handlers[cls.open_command] = cls.open
            _ROLES_BY_OPEN[cls.open_command] = cls

    @classmethod
    def add_handler(cls, command: int, function) -> None:
        cls.handlers[command] = function

    @classmethod
    def add_watcher(cls, command: int, factory) -> None:
        """factory(role, header) makes the watcher that sees a payload of that command as it
        streams in (framing.FrameReader); its findings arrive as message.watched."""
        if "watchers" not in vars(cls):
            cls.watchers = dict(cls.watchers)
        cls.watchers[command] = factory

    def __init__(self, connection, device):
        self.connection = connection
        self.device = device

    def handler(self, command: int):
        return self.handlers.get(command)

    def payload_watcher(self, header: wire.Header):
        factory = self.watchers.get(header.command)
        return factory(self, header) if factory else None

    def max_reply_payload(self, command: int) -> int | None:
        return self.max_open_reply if command == self.open_command else None

    def open(self, message) -> wire.Outgoing | None:
        raise NotImplementedError

    def prepare_push(self, outgoing: wire.Outgoing, description: dict) -> None:
        """Called before a pushed message goes out on this connection."""

    def settle(self, message, reply: wire.Outgoing | None) -> None:
        """Called with the reply that scripts left over (None: nothing is sent)."""

    def after_reply(self, reply: wire.Outgoing) -> None:
        """Called once the reply has gone out (what a request sets going follows it)."""

    def closed(self) -> None:
        """The connection has ended."""

    @handles(wire.CLOSE)
    def close_notice(self, message):
        return None  # the client closes right after it; counted by the wire log

    @handles(wire.HEARTBEAT)
    def heartbeat(self, message):
        if self.connection.knob("heartbeat_answer"):
            return wire.Outgoing(command=wire.HEARTBEAT)
        return None


def header_violations(header: wire.Header) -> list[str]:
    """Fields every request of the library fills the same way: result 0x80008f6a (0 in the
    heartbeat), bytes 11 and 16-23 zero. The answer to a module query repeats the query's
    header and is checked by the session role instead."""
    if header.command == wire.MODULE_QUERY:
        return []
    problems = []
    expected = 0 if header.command == wire.HEARTBEAT else wire.REQUEST_RESULT
    if header.result != expected:
        problems.append(f"header result is {header.result:#x}, expected {expected:#x}")
    for name, value in (("byte 11", header.byte11), ("bytes 16-19", header.reserved),
                        ("bytes 20-23", header.value)):
        if value:
            problems.append(f"header {name} is {value:#x}, expected 0")
    return problems


# The base table: what every role does with the close notice and the heartbeat.
Role.handlers = {command: function for function in vars(Role).values()
                 for command in getattr(function, "handled_commands", ())}
