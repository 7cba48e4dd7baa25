"""The simulator: listeners, connections, device state, scripts, knobs, wire log, and the
operations of the control channel (op_<name> methods; README.md describes each)."""

import os
import socket
import sys
import threading

from . import payloads, roles, wire
from . import session_role, stream_roles  # noqa: F401 (defining the roles registers them)
from . import (config_handlers, file_handlers, maintenance_handlers,  # noqa: F401 (they
               ptz_handlers, upgrade_handlers)  # register their handlers with the session role)
from .answers import AnswerStore
from . import media_roles, replay_role  # noqa: F401 (they replace the plain stream roles)
from .connection import Connection
from .control import ControlServer
from .device import Device
from .discovery import DiscoveryPeer
from .knobs import DEFINITIONS as KNOB_DEFINITIONS, KnobRegistry
from .listener import MODES, Listener
from .payloads import DescriptionError
from .scheduler import Scheduler
from .scripts import ScriptTable
from .stream_ops import StreamBook
from .wirelog import WireLog
from .writer import ConnectionGone

PROTOCOL_VERSION = 1
JOIN_SECONDS = 5.0

# Defaults of the inject operation: a fault message, completed by the request's own fields.
INJECTIONS = {
    # the magic's bytes swapped: 88 77 00 00 read the wrong way round
    "bad_magic": {"command": wire.PUSH_DATA, "magic": 0x7788},
    # length + 24 wraps around in 32 bits
    "huge_length": {"command": wire.PUSH_DATA, "announced_length": 0xFFFFFFF0},
    "bad_xml": {"command": wire.PUSH_DATA, "flags": wire.FLAG_XML,
                "payload": {"text": "<?xml version=\"1.0\"?><Config><Item></Config>"}},
}


class OpFailure(Exception):
    """An operation that could not be done; extra fields go into the response."""

    def __init__(self, text: str, **extra):
        super().__init__(text)
        self.extra = extra


def _integer(args: dict, key: str, default=None, bits: int = 32) -> int:
    if default is None and key not in args:
        raise DescriptionError(f"{key} missing")
    return payloads.integer(args, key, default, bits)


class Simulator:
    def __init__(self, config: dict | None, seed: int, ipv6: bool):
        self.seed = seed
        self.device = Device(config, seed)
        self.log = WireLog()
        self.knobs = KnobRegistry()
        self.scripts = ScriptTable()
        self.scheduler = Scheduler()
        self.answers = AnswerStore()
        self.stopped = threading.Event()
        self._lock = threading.Lock()
        self._connections: dict[int, Connection] = {}
        self._next_conn = 1
        self._listeners = [Listener(socket.AF_INET, "127.0.0.1", self._accepted)]
        self._ipv6 = ipv6
        self.control = ControlServer(self.handle)
        self.streams = StreamBook(self)
        self.discovery = DiscoveryPeer(lambda: self._listeners[0].port, seed)
        self._ops = {name[3:]: getattr(self, name) for name in dir(self) if name.startswith("op_")}
        self._ops.update(self.answers.operations())
        self._ops.update(self.streams.ops())
        self._ops.update(self.discovery.ops())

    # --- life cycle ----------------------------------------------------------------------------

    def start(self) -> dict:
        self.scheduler.start()
        self._listeners[0].start()
        if self._ipv6:
            self._start_ipv6()
        self.control.start()
        return self.ports()

    def _start_ipv6(self) -> None:
        listener = Listener(socket.AF_INET6, "::1", self._accepted)
        try:
            listener.start()
        except OSError as error:
            print(f"devicesim: no IPv6 loopback: {error}", file=sys.stderr)
            return
        self._listeners.append(listener)

    def ports(self) -> dict:
        return {"tcp_port": self._listeners[0].port,
                "tcp6_port": self._listeners[1].port if len(self._listeners) > 1 else None,
                "control_port": self.control.port, "pid": os.getpid(), "seed": self.seed}

    def stop(self) -> None:
        for listener in self._listeners:
            listener.stop()
        self._end_connections()
        self.discovery.op_stop()
        self.scheduler.stop()
        self.control.stop()

    def _accepted(self, sock: socket.socket, peer: str) -> None:
        with self._lock:
            conn = Connection(self, sock, self._next_conn, peer)
            self._next_conn += 1
            self._connections[conn.id] = conn
        conn.start()

    def connection_closed(self, conn: Connection) -> None:
        """Closed connections stay listed until reset."""

    def _end_connections(self) -> None:
        with self._lock:
            live = [c for c in self._connections.values() if c.is_open]
        for conn in live:
            conn.request_close("reset")
        for conn in live:
            conn.join(JOIN_SECONDS)

    # --- dispatch of control requests --------------------------------------------------------

    def handle(self, request: dict) -> dict:
        operation = self._ops.get(request.get("op"))
        if operation is None:
            return {"ok": False, "error": f"unknown op {request.get('op')!r}"}
        try:
            result = operation(request)
        except (DescriptionError, OpFailure) as error:
            return dict(getattr(error, "extra", {}), ok=False, error=str(error))
        except ConnectionGone as error:
            return {"ok": False, "error": f"connection closed: {error}"}
        if isinstance(result, tuple):  # (result, callable to run after the response)
            return {"ok": True, "result": result[0], "_after": result[1]}
        return {"ok": True, "result": result}

    def _connection(self, args: dict) -> Connection:
        """The connection a request addresses: "conn", "session_id", or the newest live
        connection of "role" (default the session)."""
        if "session_id" in args:
            owners = [s["conn"] for s in self.device.sessions()
                      if s["session_id"] == args["session_id"]]
            if not owners:
                raise OpFailure(f"no live session {args['session_id']}")
            args = {"conn": owners[0]}
        with self._lock:
            if "conn" in args:
                conn = self._connections.get(args["conn"])
                if conn is None or not conn.is_open:
                    raise OpFailure(f"no live connection {args['conn']}")
                return conn
            live = self._live(args.get("role", "session"))
        if not live:
            raise OpFailure(f"no live {args.get('role', 'session')} connection")
        return live[-1]

    def _live(self, role: str | None) -> list[Connection]:
        """Called with the lock held."""
        return [c for c in self._connections.values()
                if c.is_open and (role is None or c.role_name == role)]

    # --- operations: simulator and device ---------------------------------------------------

    def op_hello(self, args):
        return dict(self.ports(), version=PROTOCOL_VERSION, roles=roles.role_names(),
                    knobs=sorted(KNOB_DEFINITIONS), accept_modes=list(MODES))

    def op_reset(self, args):
        """Back to the start: connections reset, scripts, knobs and accept mode cleared,
        accounts and device record as configured at start, wire log and counters empty."""
        self.scripts.reset()
        self.knobs.reset()
        self.scheduler.cancel(None)
        for listener in self._listeners:
            if listener.mode != "normal" or listener.rcvbuf:
                listener.set_mode("normal", None)
        self._end_connections()
        with self._lock:
            self._connections = {k: c for k, c in self._connections.items() if c.is_open}
        self.device.reset()
        self.answers.reset()
        self.streams.reset()
        self.discovery.op_stop()
        self.log.clear()
        return {}

    def op_shutdown(self, args):
        return {}, self.stopped.set

    def op_set_accounts(self, args):
        self.device.set_accounts(args.get("accounts"), args.get("max_users"))
        return {}

    def op_set_device(self, args):
        self.device.set_device({k: v for k, v in args.items() if k not in ("op", "id")})
        return {}

    def op_device_record(self, args):
        return {"hex": self.device.record(_integer(args, "session_id")).hex()}

    def op_sessions(self, args):
        return self.device.sessions()

    # --- operations: behaviour -----------------------------------------------------------------

    def op_set_handler(self, args):
        description = {k: v for k, v in args.items() if k not in ("op", "id")}
        return {"handler": self.scripts.add(description, self._check_script)}

    @staticmethod
    def _check_script(script) -> None:
        if script.role is not None and roles.role_named(script.role) is None:
            raise DescriptionError(f"unknown role {script.role}")
        if script.oversize:
            role = roles.role_named(script.role or "")
            if role is None or script.command != role.open_command:
                raise DescriptionError("oversize needs a role and its open command")

    def op_clear_handlers(self, args):
        return {"removed": self.scripts.remove(args.get("handler"), args.get("role"),
                                               args.get("command"))}

    def op_handlers(self, args):
        return self.scripts.listing()

    def op_set_knobs(self, args):
        self.knobs.set(args.get("scope", "all"), args.get("knobs"))
        return {}

    def op_knobs(self, args):
        with self._lock:
            conn = self._connections.get(args.get("conn", -1))
        return self.knobs.effective(conn.id if conn else -1,
                                    conn.role_name if conn else args.get("role"))

    def op_set_accept(self, args):
        mode = args.get("mode", "normal")
        if mode not in MODES:
            raise DescriptionError(f"mode must be one of {', '.join(MODES)}")
        rcvbuf = args.get("rcvbuf")
        if rcvbuf is not None:
            rcvbuf = _integer(args, "rcvbuf", 0, 31)
        for listener in self._listeners:
            listener.set_mode(mode, rcvbuf)
        return {"tcp_port": self._listeners[0].port}

    # --- operations: traffic -------------------------------------------------------------------

    def op_push(self, args):
        conn = self._connection(args)
        outgoing = payloads.build_message(args)
        return {"conn": conn.id, "seq": conn.send(outgoing, args)}

    def op_inject(self, args):
        kind = args.get("kind")
        if kind not in INJECTIONS:
            raise DescriptionError(f"kind must be one of {', '.join(INJECTIONS)}")
        return self.op_push(dict(INJECTIONS[kind], **args))

    def op_send_raw(self, args):
        conn = self._connection(args)
        return {"conn": conn.id, "seq": conn.send_raw(payloads.build_payload(args.get("hex")))}

    def op_flush(self, args):
        conn = self._connection(args)
        return {"conn": conn.id, "messages": conn.writer.flush()}

    def op_kill(self, args):
        """Ends connections: "conn", every live one of "role", or "all"; "how" is "close"
        (FIN) or "reset" (RST)."""
        how = args.get("how", "close")
        if how not in ("close", "reset"):
            raise DescriptionError('how must be "close" or "reset"')
        if args.get("all"):
            with self._lock:
                targets = self._live(None)
        elif "role" in args and "conn" not in args:
            with self._lock:
                targets = self._live(args["role"])
        else:
            targets = [self._connection(args)]
        for conn in targets:
            conn.request_close(how)
        return {"killed": [c.id for c in targets]}

    def op_pause_reading(self, args):
        conn = self._connection(args)
        rcvbuf = _integer(args, "rcvbuf", 0, 31) if "rcvbuf" in args else None
        conn.set_reading(False, rcvbuf)
        return {"conn": conn.id}

    def op_resume_reading(self, args):
        conn = self._connection(args)
        rcvbuf = _integer(args, "rcvbuf", 0, 31) if "rcvbuf" in args else None
        conn.set_reading(True, rcvbuf)
        return {"conn": conn.id}

    # --- operations: observation ---------------------------------------------------------------

    def op_connections(self, args):
        with self._lock:
            return [c.info() for c in self._connections.values()]

    def op_log(self, args):
        return self.log.query(self._match(args))

    def op_wait_for(self, args):
        count = _integer(args, "count", 1)
        timeout = _integer(args, "timeout_ms", 5000) / 1000
        reached, found = self.log.wait_for(self._match(args), count, timeout)
        if not reached:
            raise OpFailure(f"timeout: {len(found)} of {count} records", records=found)
        return found

    @staticmethod
    def _match(args: dict) -> dict:
        match = args.get("match", {})
        if not isinstance(match, dict):
            raise DescriptionError("match must be an object")
        return match

    def op_payload(self, args):
        data = self.log.payload(_integer(args, "seq"))
        if data is None:
            raise OpFailure("payload not kept (too large, not a message, or cleared)")
        return {"hex": data.hex()}

    def op_counters(self, args):
        return self.log.counters()

    def op_violations(self, args):
        return self.log.violations()
