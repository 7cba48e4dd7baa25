"""The UDP discovery peer: simulated devices that answer search requests and take broadcast
configuration, on the loopback network.

It listens on 0.0.0.0:60005 (address reuse on), joined to 239.255.255.239 on 127.0.0.1, and
answers from a second socket bound to a 127/8 address (broadcast on, multicast interface that
address): by multicast to 239.255.255.239:60002 (default), by broadcast to
255.255.255.255:60002, or by unicast to the request's source after a delay (a sender that is
still bound to the source port would take an immediate unicast answer away from the
listener). Every request datagram is logged with its time and source.

Threading: one receive thread; the control operations run on control threads and share the
peer's state under its lock; delayed answers run on timer threads.
"""

import random
import socket
import threading
import time

from . import discovery_wire as dw
from .payloads import DescriptionError
from .waiting import ready_sockets

REQUEST_PORT = 60005
ANSWER_PORT = 60002
GROUP = "239.255.255.239"
BROADCAST = "255.255.255.255"
LOOPBACK = "127.0.0.1"
MIN_UNICAST_DELAY_MS = 50
RECEIVE_SIZE = 1 << 17

DEFAULT_SETTINGS = {"answer": True, "destination": "multicast", "unicast_delay_ms": 80,
                    "mode": None, "pack": "single", "answer_from": LOOPBACK,
                    "apply_config": True}
_CHOICES = {"destination": ("multicast", "broadcast", "unicast"),
            "pack": ("single", "together", "split"), "mode": (None, dw.PLAIN, dw.ENCRYPTED)}


def default_device(index: int, tcp_port: int) -> dict:
    """Every attribute with a value of its own, so that a misplaced field shows."""
    return {"DeviceId": f"SIMDEV-0000000{index}", "DeviceName": f"Simulated camera {index}",
            "SN": f"SN20261212{index:06d}", "SoftwareVer": "V1.0.4.3-build:20250717000000",
            "MachineType": "IPC-SIM-4MP-ZOOM", "HttpPort": 8080 + index, "DeviceType": 7,
            "Port": tcp_port, "UpdatePort": 9010 + index, "DeviceIp": LOOPBACK,
            "Gateway": "127.0.0.254", "Submask": "255.0.0.0", "DNS1": "127.0.0.53",
            "DNS2": "10.9.8.7", "DHCP1": 1, "DHCP2": 1,
            "MacAddress": f"00:11:22:aa:bb:{0xc0 + index:02x}",
            "OriginMacAddress": f"00:11:22:33:44:{0x50 + index:02x}", "FactoryFlag": 2,
            "AllSubNetOnvif": 1, "MachineInfo": "simulated 4MP zoom camera",
            "RunningTime": 3600 * 24 + index, "AFVer": "AF-2.3.4-sim", "ExternalType": 70001,
            "PtzTypeName": "PTZ-SIM-20X", "FaceType": 3, "ChannelNum": 4, "InnerVideoIn": 2,
            "IsStitchMode": 1, "Nic": 2, "WifiMac": f"02:00:5e:10:20:{0x30 + index:02x}"}


def _mac_tail(mac: str) -> str:
    parts = mac.split(":")
    return "".join(f"{int(p, 16):02x}" for p in parts[3:6]) if len(parts) == 6 else ""


def _settings(values: dict, base: dict) -> dict:
    settings = dict(base)
    for name, value in values.items():
        if name not in DEFAULT_SETTINGS:
            raise DescriptionError(f"unknown discovery setting {name}")
        if name in _CHOICES and value not in _CHOICES[name]:
            raise DescriptionError(f"{name} must be one of {_CHOICES[name]}")
        settings[name] = value
    if settings["unicast_delay_ms"] < MIN_UNICAST_DELAY_MS:
        raise DescriptionError(f"unicast_delay_ms below {MIN_UNICAST_DELAY_MS}")
    return settings


class DiscoveryPeer:
    def __init__(self, tcp_port, seed: int):
        self._tcp_port = tcp_port  # a callable: the simulator's port is known once it listens
        self._rng = random.Random(seed ^ 0xD15C)
        self._lock = threading.Condition()
        self._listener: socket.socket | None = None
        self._answerer: socket.socket | None = None
        self._wake_r = self._wake_w = None
        self._thread: threading.Thread | None = None
        self._settings = dict(DEFAULT_SETTINGS)
        self._devices: list[dict] = []
        self._requests: list[dict] = []
        self._next_seq = 1

    def ops(self) -> dict:
        return {"discovery_start": self.op_start, "discovery_set": self.op_set,
                "discovery_stop": self.op_stop, "discovery_requests": self.op_requests,
                "discovery_devices": self.op_devices, "discovery_answer": self.op_answer}

    # --- life cycle ----------------------------------------------------------------------------

    def op_start(self, args):
        """Opens the sockets; "devices": a list of attribute objects (default: two devices),
        each laid over the default device of its index; the settings as in discovery_set."""
        with self._lock:
            if self._listener is not None:
                raise DescriptionError("discovery already started")
            settings = _settings(args.get("settings", {}), DEFAULT_SETTINGS)
            devices = args.get("devices", [{}, {}])
            self._devices = [dict(default_device(i, self._tcp_port()), **(d or {}))
                             for i, d in enumerate(devices)]
            self._requests = []
            self._listener = self._open_listener()
            self._answerer = self._open_answerer(settings["answer_from"])
            self._settings = settings
            self._wake_r, self._wake_w = socket.socketpair()
            self._thread = threading.Thread(target=self._run, name="discovery", daemon=True)
            self._thread.start()
        return {"port": REQUEST_PORT, "devices": len(self._devices)}

    def op_set(self, args):
        with self._lock:
            settings = _settings(args.get("settings", {}), self._settings)
            if settings["answer_from"] != self._settings["answer_from"] and self._answerer:
                self._answerer.close()
                self._answerer = self._open_answerer(settings["answer_from"])
            self._settings = settings
            if "devices" in args:
                self._devices = [dict(default_device(i, self._tcp_port()), **(d or {}))
                                 for i, d in enumerate(args["devices"])]
        return {}

    def op_stop(self, args=None):
        with self._lock:
            thread, self._thread = self._thread, None
            if thread is None:
                return {}
            self._wake_w.send(b"x")
        thread.join(5)
        with self._lock:
            for sock in (self._listener, self._answerer, self._wake_r, self._wake_w):
                sock.close()
            self._listener = self._answerer = self._wake_r = self._wake_w = None
        return {}

    @staticmethod
    def _open_listener() -> socket.socket:
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind(("0.0.0.0", REQUEST_PORT))
        membership = socket.inet_aton(GROUP) + socket.inet_aton(LOOPBACK)
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
        return sock

    @staticmethod
    def _open_answerer(address: str) -> socket.socket:
        """Bound to a loopback address: a broadcast from 0.0.0.0 finds no route where lo is
        the only interface."""
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(address))
        sock.bind((address, 0))
        return sock

    # --- requests ------------------------------------------------------------------------------

    def _run(self) -> None:
        while True:
            if self._wake_r in ready_sockets([self._listener, self._wake_r]):
                return
            try:
                data, source = self._listener.recvfrom(RECEIVE_SIZE)
            except OSError:
                continue
            self._handle(data, source)

    def _handle(self, data: bytes, source: tuple) -> None:
        request = dw.parse_request(data)
        record = dict(request.record(), t=time.monotonic(), source=f"{source[0]}:{source[1]}",
                      length=len(data))
        if not request.violations and request.command == dw.SEARCH:
            if request.body != dw.SEARCH_BODY:
                request.violations.append(f"search body is {request.body!r}")
            if request.mac_tail != b"\0\0\0":
                request.violations.append("bytes 13-15 are not zero in a search")
        elif not request.violations and request.command in dw.CONFIG_COMMANDS:
            record["decoded"] = self._configure(request)
        elif not request.violations:
            request.violations.append(f"inner command {request.command}")
        with self._lock:
            record["seq"] = self._next_seq
            self._next_seq += 1
            self._requests.append(record)
            self._lock.notify_all()
            settings = dict(self._settings)
            devices = [dict(d) for d in self._devices]
        if request.command == dw.SEARCH and not request.violations and settings["answer"]:
            self._answer_search(request, source, settings, devices)

    def _configure(self, request: dw.Request) -> dict | None:
        values, problems = dw.parse_config(request.command, request.body)
        request.violations.extend(problems)
        if values is None:
            return None
        with self._lock:
            targets = [d for d in self._devices if d["MacAddress"].upper() == values["mac"]]
            apply = self._settings["apply_config"]
        if _mac_tail(values["mac"]) != request.mac_tail.hex():
            request.violations.append(f"bytes 13-15 are {request.mac_tail.hex()}, the body "
                                      f"names {values['mac']}")
        if request.command == dw.NETWORK and apply:
            with self._lock:
                for device in targets:
                    device.update(DeviceIp=values["ip"], Submask=values["submask"],
                                  Gateway=values["gateway"], DNS1=values["dns1"],
                                  DNS2=values["dns2"], DHCP1=int(values["dhcp1"]),
                                  DHCP2=int(values["dhcp2"]))
        return dict(values, matched=len(targets))

    def _answer_search(self, request, source, settings, devices) -> None:
        mode = settings["mode"] or request.mode
        messages = [dw.build_answer(dw.answer_xml(d), dw.AnswerShape(mode=mode), self._rng)
                    for d in devices]
        if settings["pack"] == "together":
            datagrams = [b"".join(messages)]
        elif settings["pack"] == "split":
            datagrams = [half for m in messages for half in (m[:len(m) // 2], m[len(m) // 2:])]
        else:
            datagrams = messages
        self._send(datagrams, settings["destination"], source, settings["unicast_delay_ms"])

    def _send(self, datagrams: list, destination: str, source, delay_ms: int,
              sock: socket.socket | None = None) -> None:
        if destination == "unicast":
            timer = threading.Timer(delay_ms / 1000, self._send_now,
                                    (datagrams, (source[0], source[1]), sock))
            timer.daemon = True
            timer.start()
            return
        address = GROUP if destination == "multicast" else BROADCAST
        self._send_now(datagrams, (address, ANSWER_PORT), sock)

    def _send_now(self, datagrams: list, address: tuple, sock) -> None:
        with self._lock:
            sock = sock or self._answerer
            if sock is None:
                return
            for datagram in datagrams:
                try:
                    sock.sendto(datagram, address)
                except OSError:
                    pass  # the peer was stopped meanwhile

    # --- observation and crafted answers ---------------------------------------------------------

    def op_requests(self, args):
        """The logged request datagrams matching "command" (all without), once "count" of
        them exist or "timeout_ms" (default 0) has passed."""
        command = args.get("command")
        count = args.get("count", 0)
        deadline = time.monotonic() + args.get("timeout_ms", 0) / 1000
        with self._lock:
            while True:
                found = [r for r in self._requests
                         if command is None or r["command"] == command]
                left = deadline - time.monotonic()
                if len(found) >= count or left <= 0:
                    return found
                self._lock.wait(left)

    def op_devices(self, args):
        with self._lock:
            return [dict(d) for d in self._devices]

    def op_answer(self, args):
        """Sends one crafted answer now. "device" (index) or "attributes" (laid over it; a
        null value removes the attribute), "xml" (the whole body instead), the AnswerShape
        fields ("mode", "mark" hex, "session" text, "session_length", "length_field",
        "announced", "pad_to"), "copies" (messages in a row), "cuts" (datagram sizes; the
        rest goes last), "destination", "answer_from"."""
        with self._lock:
            if self._answerer is None:
                raise DescriptionError("discovery not started")
            device = dict(self._devices[args.get("device", 0)])
        for name, value in args.get("attributes", {}).items():
            if value is None:
                device.pop(name, None)
            else:
                device[name] = value
        body = args["xml"].encode("utf-8") if "xml" in args else dw.answer_xml(device)
        shape = dw.AnswerShape(
            mode=args.get("mode", dw.PLAIN), mark=bytes.fromhex(args.get("mark", "ff10")),
            session=args["session"].encode("latin-1") if "session" in args else None,
            session_length=args.get("session_length", dw.SESSION_LENGTH),
            length_field=args.get("length_field"), announced=args.get("announced"),
            pad_to=args.get("pad_to"))
        data = b"".join(dw.build_answer(body, shape, self._rng)
                        for _ in range(args.get("copies", 1)))
        datagrams = []
        for size in args.get("cuts", []):
            datagrams.append(data[:size])
            data = data[size:]
        if data:
            datagrams.append(data)
        sock = self._open_answerer(args["answer_from"]) if "answer_from" in args else None
        try:
            self._send_now(datagrams, (BROADCAST if args.get("destination") == "broadcast"
                                       else GROUP, ANSWER_PORT), sock)
        finally:
            if sock:
                sock.close()
        return {"datagrams": [len(d) for d in datagrams]}
