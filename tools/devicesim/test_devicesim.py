#!/usr/bin/env python3
"""Self-tests of the device simulator, driven with raw sockets as the library's stand-in."""

import hashlib
import json
import os
import select
import socket
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
HEADER = struct.Struct("<IIHBBIII")
MAGIC = 0x8877
REQUEST_RESULT = 0x80008F6A
MASK = 0x5D3A5D3A
BAD_CREDENTIALS = 0x80008F0B
TOO_MANY_USERS = 0x80008F0A
MALFORMED = 0x80008F07
UNKNOWN_SESSION = 0x80008F0C
WAIT = 5.0


class SimError(Exception):
    pass


class Sim:
    """The simulator as a child process plus one control connection."""

    def __init__(self, *arguments):
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "devicesim.py"), "--seed", "7", "--watch-stdin",
             *arguments], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.ports = json.loads(self.process.stdout.readline())
        self.port = self.ports["tcp_port"]
        self._control = socket.create_connection(("127.0.0.1", self.ports["control_port"]))
        self._file = self._control.makefile("rwb")
        self._id = 0

    def request(self, op, **fields):
        self._id += 1
        self._file.write(json.dumps(dict(fields, op=op, id=self._id)).encode() + b"\n")
        self._file.flush()
        response = json.loads(self._file.readline())
        assert response["id"] == self._id
        return response

    def call(self, op, **fields):
        response = self.request(op, **fields)
        if not response["ok"]:
            raise SimError(response["error"])
        return response["result"]

    def wait_for(self, count=1, timeout_ms=int(WAIT * 1000), **match):
        return self.call("wait_for", match=match, count=count, timeout_ms=timeout_ms)

    def stop(self):
        self.call("shutdown")
        self._file.close()
        self._control.close()
        self.process.stdin.close()
        self.process.stdout.close()
        return self.process.wait(WAIT)


def header(command, length, result=REQUEST_RESULT, flags=0, byte11=0, reserved=0, value=0,
           magic=MAGIC):
    return HEADER.pack(magic, length, command, flags, byte11, result, reserved, value)


def login_request(user=b"admin", password=b"123456", masked=True, client_kind=2, option=0):
    """The 80-byte login request as this test reads the protocol."""
    data = bytearray(80)
    data[0:len(user)] = user
    data[32:32 + min(len(password), 16)] = password[:16]
    if masked:
        words = struct.unpack_from("<12I", data)
        struct.pack_into("<12I", data, 0, *(w ^ MASK for w in words))
    struct.pack_into("<HHII", data, 48, 0x727A, client_kind, 1 if masked else 0, option)
    return bytes(data)


def stream_request(role, session_id, client_kind=2):
    """A valid open request of a stream role: (command, payload)."""
    layouts = {"preview": (102, 44, {2: 1, 16: 1, 18: 1}, 12, 32),
               "talk": (103, 36, {0: 1}, 4, 24),
               "picture": (104, 36, {0: 3, 1: 1}, 4, 24),
               "serial": (105, 36, {0: 2, 1: 1}, 4, 24),
               "replay": (106, 40, {0: 1}, 8, 28)}
    command, size, bytes_, mark, session = layouts[role]
    data = bytearray(size)
    for offset, value in bytes_.items():
        data[offset] = value
    struct.pack_into("<HH", data, mark, 0x727A, client_kind)
    struct.pack_into("<I", data, session, session_id)
    return command, bytes(data)


class Peer:
    """The library's side of one connection."""

    def __init__(self, port, family=socket.AF_INET, host="127.0.0.1", rcvbuf=None):
        self.sock = socket.socket(family, socket.SOCK_STREAM)
        if rcvbuf:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.sock.settimeout(WAIT)
        self.sock.connect((host, port))
        self._buffer = b""

    def send(self, command, payload=b"", **fields):
        self.sock.sendall(header(command, len(payload), **fields) + payload)

    def read(self, size):
        while len(self._buffer) < size:
            data = self.sock.recv(1 << 20)
            if not data:
                raise EOFError(f"closed after {len(self._buffer)} of {size} bytes")
            self._buffer += data
        data, self._buffer = self._buffer[:size], self._buffer[size:]
        return data

    def message(self):
        fields = HEADER.unpack(self.read(24))
        return fields, self.read(fields[1])

    def silent_for(self, seconds):
        """True when nothing arrives for that long."""
        ready, _, _ = select.select([self.sock], [], [], seconds)
        return not ready and not self._buffer

    def login(self, **arguments):
        self.send(101, login_request(**arguments))
        return self.message()

    def close(self):
        self.sock.close()


class SimTestCase(unittest.TestCase):
    arguments = ()

    @classmethod
    def setUpClass(cls):
        cls.sim = Sim(*cls.arguments)

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()

    def setUp(self):
        self.sim.call("reset")
        self.peers = []

    def tearDown(self):
        for peer in self.peers:
            peer.close()

    def peer(self, **arguments):
        peer = Peer(self.sim.port, **arguments)
        self.peers.append(peer)
        return peer

    def mark(self):
        """The sequence number of the newest record: wait with since=mark() taken before
        the traffic to see only what follows."""
        records = self.sim.call("log")
        return records[-1]["seq"] if records else 0

    def logged_in(self):
        peer = self.peer()
        fields, payload = peer.login()
        self.assertEqual(fields[5], 0)
        return peer, struct.unpack_from("<I", payload, 288)[0]


class LoginTests(SimTestCase):
    def test_masked_and_plain_requests_give_the_device_record(self):
        for masked in (True, False):
            with self.subTest(masked=masked):
                peer = self.peer()
                fields, payload = peer.login(masked=masked, option=0x01020301)
                magic, length, command, flags, byte11, result, reserved, value = fields
                self.assertEqual((magic, length, command, flags, result, value),
                                 (MAGIC, 292, 101, 0, 0, 0))
                session_id = struct.unpack_from("<I", payload, 288)[0]
                self.assertNotEqual(session_id, 0)
                self.assertEqual(payload[60:76], b"SIMDEV-000000001")
                self.assertEqual(payload[76:106], b"V1.0.4.3-build:20250717000000\0")
                self.assertEqual(payload.hex(),
                                 self.sim.call("device_record", session_id=session_id)["hex"])
                request = self.sim.wait_for(dir="in", command=101, conn=self._conn_of(session_id))
                self.assertEqual(request[0]["decoded"], {
                    "user": "admin", "password": "123456", "masked": int(masked),
                    "client_kind": 2, "option": 0x01020301, "option_byte0": 1})
                self.assertNotIn("violations", request[0])

    def _conn_of(self, session_id):
        return [s["conn"] for s in self.sim.call("sessions") if s["session_id"] == session_id][0]

    def test_device_settings_shape_the_reply(self):
        self.sim.call("set_device", device_id="CAM-15-CHARS-ID", version="V1.0.5-build:2026",
                      capability=1, patches=[{"offset": 0, "hex": "a1a2"}])
        fields, payload = self.peer().login()
        self.assertEqual(fields[7], 1)
        self.assertEqual(payload[:2], b"\xa1\xa2")
        self.assertEqual(payload[60:76], b"CAM-15-CHARS-ID\0")
        self.assertEqual(payload[76:94], b"V1.0.5-build:2026\0")

    def test_unterminated_version_fills_its_field(self):
        self.sim.call("set_device", version_terminated=False)
        _, payload = self.peer().login()
        self.assertNotIn(0, payload[76:288])
        self.assertTrue(payload[76:288].startswith(b"V1.0.4.3-build:20250717000000"))

    def test_wrong_credentials_are_refused(self):
        for user, password in ((b"admin", b"wrong"), (b"nobody", b"123456"), (b"admin", b"")):
            with self.subTest(user=user, password=password):
                fields, payload = self.peer().login(user=user, password=password)
                self.assertEqual((fields[5], payload), (BAD_CREDENTIALS, b""))
        self.assertEqual(self.sim.call("sessions"), [])

    def test_too_many_users_until_a_session_ends(self):
        self.sim.call("set_accounts", accounts=[{"user": "u", "password": "p"}], max_users=1)
        first = self.peer()
        self.assertEqual(first.login(user=b"u", password=b"p")[0][5], 0)
        self.assertEqual(self.peer().login(user=b"u", password=b"p")[0][5], TOO_MANY_USERS)
        first.close()
        self.sim.wait_for(event="closed", conn=1 + self.sim.call("connections")[0]["conn"] - 1)
        self.assertEqual(self.peer().login(user=b"u", password=b"p")[0][5], 0)

    def test_password_of_16_or_more_characters_travels_unterminated(self):
        self.sim.call("set_accounts", accounts=[{"user": "u", "password": "p" * 20}])
        for masked in (True, False):
            peer = self.peer()
            self.assertEqual(peer.login(user=b"u", password=b"p" * 20, masked=masked)[0][5], 0)
        decoded = self.sim.wait_for(dir="in", command=101, count=2)
        self.assertEqual([r["decoded"]["password"] for r in decoded], ["p" * 16] * 2)
        self.assertEqual(self.peer().login(user=b"u", password=b"p" * 15)[0][5], BAD_CREDENTIALS)

    def test_malformed_requests_are_refused_with_their_violation(self):
        def change(offset, data, masked=True):
            request = bytearray(login_request(masked=masked))
            request[offset:offset + len(data)] = data
            return bytes(request)

        plain_user = bytearray(login_request(masked=False))
        plain_user[52] = 1  # says masked, is not
        cases = {
            "marker": change(48, b"\x7b\x72"),
            "client kind": change(50, b"\x03\x00"),
            "masked mark": change(52, b"\x02"),
            "user name (bytes 0-31) has no NUL": change(0, b"u" * 32, masked=False),
            "user name (bytes 0-31) has bytes after its NUL": change(20, b"x", masked=False),
            "password (bytes 32-47) has bytes after its NUL": change(44, b"x", masked=False),
            "option block": change(64, b"\x01"),
            "tail": change(79, b"\x01"),
            "79 bytes": login_request()[:79],
            "user name (bytes 0-31) has no": bytes(plain_user),
        }
        for expected, request in cases.items():
            with self.subTest(expected):
                mark = self.mark()
                peer = self.peer()
                peer.send(101, request)
                fields, payload = peer.message()
                self.assertEqual((fields[5], payload), (MALFORMED, b""))
                record = self.sim.wait_for(dir="in", command=101, since=mark)[0]
                self.assertTrue(any(expected in v for v in record["violations"]),
                                record["violations"])

    def test_request_header_fields_are_checked_without_refusing(self):
        peer = self.peer()
        peer.send(101, login_request(), result=0, byte11=1)
        self.assertEqual(peer.message()[0][5], 0)
        record = self.sim.wait_for(dir="in", command=101)[0]
        self.assertEqual(record["violations"], ["header result is 0x0, expected 0x80008f6a",
                                                "header byte 11 is 0x1, expected 0"])
        self.assertEqual(self.sim.call("counters")["violations"], 1)

    def test_client_kind_follows_the_device_setting(self):
        self.sim.call("set_device", client_kind=4)
        self.assertEqual(self.peer().login(client_kind=4)[0][5], 0)
        self.assertEqual(self.peer().login(client_kind=2)[0][5], MALFORMED)

    def test_login_control_request(self):
        peer, _ = self.logged_in()
        block = struct.pack("<I", 0x01020301) + bytes(12)
        peer.send(304, block)
        fields, payload = peer.message()
        self.assertEqual((fields[2], fields[1], fields[5], payload), (304, 0, 0, b""))
        self.assertEqual(self.sim.wait_for(dir="in", command=304)[0]["decoded"],
                         {"option": 0x01020301, "option_byte0": 1})
        peer.send(304, b"\x02" + bytes(15))
        self.assertEqual(peer.message()[0][5], MALFORMED)

    def test_session_ids_are_fresh_and_live_only_while_connected(self):
        first, first_id = self.logged_in()
        second, second_id = self.logged_in()
        self.assertNotEqual(first_id, second_id)
        self.assertEqual(sorted(s["session_id"] for s in self.sim.call("sessions")),
                         sorted([first_id, second_id]))
        first.close()
        self.sim.wait_for(event="closed", reason="peer_close")
        self.assertEqual([s["session_id"] for s in self.sim.call("sessions")], [second_id])


class RoleTests(SimTestCase):
    ROLES = ("preview", "talk", "picture", "serial", "replay")

    def test_each_stream_role_opens_on_a_live_session(self):
        _, session_id = self.logged_in()
        for role in self.ROLES:
            with self.subTest(role):
                command, request = stream_request(role, session_id)
                peer = self.peer()
                peer.send(command, request)
                fields, payload = peer.message()
                self.assertEqual((fields[2], fields[5], payload), (command, 0, b""))
                record = self.sim.wait_for(dir="in", command=command)[0]
                self.assertEqual((record["role"], record["decoded"]["session_id"]),
                                 (role, session_id))
                self.assertNotIn("violations", record)
        self.assertEqual(self.sim.call("counters")["connections"],
                         dict({"session": 1}, **{role: 1 for role in self.ROLES}))

    def test_open_with_an_unknown_session_is_refused(self):
        self.logged_in()
        for role in self.ROLES:
            with self.subTest(role):
                command, request = stream_request(role, 0x12345)
                peer = self.peer()
                peer.send(command, request)
                self.assertEqual(peer.message()[0][5], UNKNOWN_SESSION)

    def test_malformed_open_requests_are_refused(self):
        _, session_id = self.logged_in()
        cases = [("preview", 2, 2, "version"), ("preview", 17, 2, "option b"),
                 ("preview", 40, 1, "reserved"), ("talk", 1, 1, "byte 1"),
                 ("picture", 1, 0, "version"), ("serial", 6, 3, "client kind"),
                 ("replay", 8, 0, "marker"), ("replay", 39, 9, "reserved")]
        for role, offset, value, expected in cases:
            with self.subTest(role=role, offset=offset):
                command, request = stream_request(role, session_id)
                request = bytearray(request)
                request[offset] = value
                peer = self.peer()
                peer.send(command, bytes(request))
                self.assertEqual(peer.message()[0][5], MALFORMED)
        for role in self.ROLES:
            command, request = stream_request(role, session_id)
            peer = self.peer()
            peer.send(command, request + b"\0")
            self.assertEqual(peer.message()[0][5], MALFORMED)
        violations = [v for r in self.sim.call("violations") for v in r["violations"]]
        for *_, expected in cases:
            self.assertTrue(any(expected in v for v in violations), expected)

    def test_unknown_first_command_closes_the_connection(self):
        peer = self.peer()
        peer.send(400)
        self.assertEqual(peer.sock.recv(10), b"")
        self.assertEqual(self.sim.wait_for(dir="in")[0]["note"], "unknown_open")

    def test_close_notice_and_heartbeat_are_counted_not_answered(self):
        _, session_id = self.logged_in()
        peer = self.peer()
        peer.send(*stream_request("preview", session_id))
        peer.message()
        peer.send(400, result=0)
        peer.send(199)
        self.sim.wait_for(dir="in", command=199)
        self.assertTrue(peer.silent_for(0.2))
        counters = self.sim.call("counters")
        self.assertEqual((counters["heartbeats"], counters["close_notices"]), (1, 1))
        self.assertEqual(self.sim.call("violations"), [])

    def test_heartbeat_answer_knob(self):
        peer, _ = self.logged_in()
        self.sim.call("set_knobs", scope={"role": "session"}, knobs={"heartbeat_answer": True})
        peer.send(400, result=0)
        fields, payload = peer.message()
        self.assertEqual((fields[2], fields[5], payload), (400, 0, b""))

    def test_unhandled_command_is_recorded_and_ignored(self):
        peer, _ = self.logged_in()
        peer.send(999, b"abc")
        record = self.sim.wait_for(dir="in", command=999)[0]
        self.assertTrue(record["unhandled"])
        self.assertEqual(record["head"], "616263")
        self.assertTrue(peer.silent_for(0.2))


class ScriptTests(SimTestCase):
    def test_no_reply_registers_no_session(self):
        self.sim.call("set_handler", role="session", command=101, action="none")
        peer = self.peer()
        peer.send(101, login_request())
        self.sim.wait_for(dir="in", command=101)
        self.assertTrue(peer.silent_for(0.3))
        self.assertEqual(self.sim.call("sessions"), [])

    def test_late_reply_comes_after_later_requests(self):
        self.sim.call("set_handler", role="session", command=101, delay_ms=300)
        peer = self.peer()
        peer.send(101, login_request())
        peer.send(400, result=0)
        self.assertEqual(peer.message()[0][5], 0)
        heartbeat = self.sim.wait_for(dir="in", command=400)[0]
        reply = self.sim.wait_for(dir="out", command=101)[0]
        self.assertLess(heartbeat["seq"], reply["seq"])

    def test_reply_twice_oversize_and_fields(self):
        self.sim.call("set_handler", role="session", command=101, repeat=2, oversize=True,
                      value=7, byte11=0x5A, reserved=0x01020304)
        peer = self.peer()
        peer.send(101, login_request())
        for _ in range(2):
            fields, payload = peer.message()
            self.assertEqual((fields[1], fields[4], fields[6], fields[7]),
                             (293, 0x5A, 0x01020304, 7))
            self.assertEqual(payload[292], 0)

    def test_scripted_refusal_ends_the_session(self):
        self.sim.call("set_handler", role="session", command=101, result=TOO_MANY_USERS,
                      payload="")
        self.assertEqual(self.peer().login(), ((MAGIC, 0, 101, 0, 0, TOO_MANY_USERS, 0, 0), b""))
        self.assertEqual(self.sim.call("sessions"), [])

    def test_messages_before_the_reply_and_close_after_it(self):
        self.sim.call("set_handler", role="session", command=101, then="close",
                      before=[{"command": 401, "payload": {"size": 40}},
                              {"command": 417, "payload": ""}])
        peer = self.peer()
        peer.send(101, login_request())
        self.assertEqual([peer.message()[0][2] for _ in range(3)], [401, 417, 101])
        self.assertEqual(peer.sock.recv(10), b"")

    def test_times_limits_a_script(self):
        self.sim.call("set_handler", role="session", command=101, times=1, action="reset")
        with self.assertRaises(ConnectionResetError):
            self.peer().login()
        self.assertEqual(self.peer().login()[0][5], 0)
        self.assertEqual(self.sim.call("handlers"), [])

    def test_reply_for_a_command_without_a_handler(self):
        peer, _ = self.logged_in()
        self.sim.call("set_handler", command=404, role="session", value=5,
                      payload={"parts": [{"u16": 5}, {"text": "<a/>"}]})
        peer.send(404, b"\x05\x00\x01\x00")
        fields, payload = peer.message()
        self.assertEqual((fields[2], fields[7], payload), (404, 5, b"\x05\x00<a/>"))
        self.sim.call("set_handler", command=404, reply_command=405, flags=1)
        peer.send(404, b"\x05\x00\x01\x00")
        self.assertEqual(peer.message()[0][2:4], (405, 1))

    def test_scripts_that_cannot_work_are_refused(self):
        for description in ({"command": 101, "oversize": True},
                     {"command": 304, "role": "session", "oversize": True},
                     {"command": 101, "role": "camera"}, {"command": 101, "action": "explode"},
                     {"command": 70000}, {"command": 101, "times": 0},
                     {"command": 101, "payload": "zz"}):
            with self.subTest(description):
                self.assertFalse(self.sim.request("set_handler", **description)["ok"])
        self.assertEqual(self.sim.call("handlers"), [])


class PushTests(SimTestCase):
    def test_pushes_arrive_as_described(self):
        peer, session_id = self.logged_in()
        alarm = bytes(8) + b"\x05" + bytes(3) + b"\x02\x00" + bytes(2) + b"\x01" + bytes(23)
        self.sim.call("push", command=401, payload=alarm.hex())
        self.sim.call("push", session_id=session_id, command=714, payload={"u32": 0x00020001},
                      result=3, value=4)
        self.sim.call("push", role="session", command=4242, payload={"size": 7, "fill": 0xEE})
        self.assertEqual(peer.message(), ((MAGIC, 40, 401, 0, 0, 0, 0, 0), alarm))
        self.assertEqual(peer.message(), ((MAGIC, 4, 714, 0, 0, 3, 0, 4), b"\x01\x00\x02\x00"))
        self.assertEqual(peer.message()[1], b"\xee" * 7)
        self.assertEqual(len(self.sim.call("log", match={"dir": "out"})), 4)

    def test_module_query_answers_are_checked(self):
        peer, _ = self.logged_in()
        query = dict(command=503, payload={"size": 48}, flags=0, byte11=0x11,
                     reserved=0x22334455, value=0x66778899)
        echo = dict(flags=0, byte11=0x11, reserved=0x22334455, value=0x66778899)
        cases = [
            ("echo with answer", {}, dict(echo, result=0), b"ok", True),
            ("no callback", {"result": 0x80008F03}, dict(echo, result=0x80008F03), b"", True),
            ("byte 11 lost", {}, dict(echo, byte11=0, result=0), b"", False),
            ("value lost", {}, dict(echo, value=0, result=0), b"", False),
            ("payload with an error", {}, dict(echo, result=5), b"x", False),
            ("wrong result", {"result": 0x80008F03}, dict(echo, result=0), b"", False),
            ("wrong payload", {"payload_hex": "6f6b"}, dict(echo, result=0), b"no", False),
        ]
        for name, expect, answer, data, ok in cases:
            with self.subTest(name):
                mark = self.mark()
                self.sim.call("push", expect_answer=expect, **query)
                fields, _ = peer.message()
                self.assertEqual(fields[2:5], (503, 0, 0x11))
                peer.send(503, data, **answer)
                record = self.sim.wait_for(dir="in", command=503, since=mark)[0]
                self.assertEqual(record["check"]["ok"], ok, record["check"])
        mark = self.mark()
        peer.send(503, b"", **dict(echo, result=0))
        record = self.sim.wait_for(dir="in", command=503, since=mark)[0]
        self.assertEqual(record["check"]["problems"], ["no module query was pending"])

    def test_upgrade_acknowledgment_is_checked(self):
        peer, _ = self.logged_in()
        self.sim.call("push", command=403, payload={"u32": 0})
        peer.message()
        peer.send(403)
        peer.send(403, b"x")
        records = self.sim.wait_for(dir="in", command=403, count=2)
        self.assertEqual([r["check"]["ok"] for r in records], [True, False])

    def test_push_needs_a_live_target(self):
        peer, session_id = self.logged_in()
        self.assertFalse(self.sim.request("push", role="preview", command=200)["ok"])
        self.assertFalse(self.sim.request("push", session_id=session_id + 1, command=401)["ok"])
        peer.close()
        self.sim.wait_for(event="closed")
        response = self.sim.request("push", command=401)
        self.assertFalse(response["ok"])
        self.assertIn("no live session", response["error"])


class WriterTests(SimTestCase):
    def test_dribbled_message_arrives_whole(self):
        peer, _ = self.logged_in()
        self.sim.call("set_knobs", scope={"conn": self._conn()},
                      knobs={"writer": {"mode": "dribble", "chunk": 1, "pause_ms": 0}})
        result = self.sim.call("push", command=401, payload={"size": 40})
        self.assertEqual(peer.message()[1], struct.pack("<10I", *range(10)))
        record = self.sim.call("log", match={"seq": result["seq"]})[0]
        self.assertEqual(record["writes"], 64)

    def test_dribble_lead_goes_out_in_one_write_before_the_pieces(self):
        peer, _ = self.logged_in()
        self.sim.call("set_knobs", knobs={"writer": {"mode": "dribble", "chunk": 7,
                                                     "pause_ms": 0, "lead": 1000}})
        result = self.sim.call("push", command=417, payload={"size": 1050, "fill": 9})
        self.assertEqual(peer.message()[1], bytes([9]) * 1050)
        record = self.sim.call("log", match={"seq": result["seq"]})[0]
        self.assertEqual(record["writes"], 1 + 11)  # 74 bytes after the lead in pieces of 7

    def _conn(self):
        return self.sim.call("connections")[-1]["conn"]

    def test_large_dribbled_message_keeps_its_bytes(self):
        peer, _ = self.logged_in()
        self.sim.call("set_knobs", knobs={"writer": {"mode": "dribble", "chunk": [1000, 70000],
                                                     "pause_ms": 0}})
        self.sim.call("push", command=417, payload={"size": 200000, "fill": "random", "seed": 3})
        fields, payload = peer.message()
        self.assertEqual(fields[1], 200000)
        record = self.sim.wait_for(dir="out", command=417)[0]
        self.assertEqual(hashlib.sha256(payload).hexdigest(), record["sha256"])
        self.assertGreater(record["writes"], 3)

    def test_coalesced_messages_go_out_in_one_write(self):
        peer, _ = self.logged_in()
        self.sim.call("set_knobs", knobs={"writer": {"mode": "coalesce", "count": 3}})
        seqs = [self.sim.call("push", command=c)["seq"] for c in (401, 415, 417)]
        self.assertEqual(seqs[:2], [None, None])
        self.assertEqual([peer.message()[0][2] for _ in range(3)], [401, 415, 417])
        records = self.sim.call("log", match={"dir": "out", "command": [401, 415, 417]})
        self.assertEqual([r["coalesced"] for r in records], [3, 3, 3])
        self.sim.call("push", command=714, payload={"u32": 1})
        self.assertTrue(peer.silent_for(0.2))
        self.assertEqual(self.sim.call("flush")["messages"], 1)
        self.assertEqual(peer.message()[0][2], 714)


class FaultTests(SimTestCase):
    def test_injected_faults(self):
        peer, _ = self.logged_in()
        self.sim.call("inject", kind="bad_magic")
        self.assertEqual(HEADER.unpack(peer.read(24))[0], 0x7788)
        self.sim.call("inject", kind="huge_length", command=401)
        self.assertEqual(HEADER.unpack(peer.read(24))[1:3], (0xFFFFFFF0, 401))
        for flags in (1, 0x11):
            self.sim.call("inject", kind="bad_xml", flags=flags)
            fields, text = peer.message()
            self.assertEqual(fields[3], flags)
            self.assertTrue(text.startswith(b"<?xml"))
        self.sim.call("send_raw", hex="77880000")
        self.assertEqual(peer.read(4), b"\x77\x88\x00\x00")
        self.assertTrue(self.sim.call("log", match={"raw": True})[0]["payload_bytes"] == 4)

    def test_received_bad_magic_closes_or_is_skipped(self):
        peer = self.peer()
        peer.send(101, login_request(), magic=0x8878)
        self.assertEqual(peer.sock.recv(10), b"")
        self.assertEqual(self.sim.wait_for(event="closed")[0]["reason"], "bad_magic")
        self.assertEqual(self.sim.call("counters")["bad_magic"], 1)
        self.sim.call("set_knobs", knobs={"on_bad_magic": "ignore"})
        peer = self.peer()
        peer.sock.sendall(header(101, 0, magic=0x1234))
        self.assertEqual(peer.login()[0][5], 0)

    def test_kill_with_fin_and_with_reset(self):
        peer, _ = self.logged_in()
        self.sim.call("kill", how="close")
        self.assertEqual(peer.sock.recv(10), b"")
        peer.close()
        self.assertEqual(self.sim.wait_for(event="closed")[0]["reason"], "sim_close")
        peer, _ = self.logged_in()
        self.sim.call("kill", role="session", how="reset")
        with self.assertRaises(ConnectionResetError):
            peer.sock.recv(10)
        self.assertEqual(self.sim.wait_for(event="closed", reason="sim_reset")[0]["role"],
                         "session")

    def test_paused_reading_stalls_the_sender_until_resumed(self):
        self.sim.call("set_accept", rcvbuf=4096)
        peer, _ = self.logged_in()
        self.sim.call("pause_reading")
        data = bytes(range(256)) * 16384  # 4 MiB
        message = header(405, len(data)) + data
        peer.sock.setblocking(False)
        sent = 0
        while sent < len(message):
            try:
                sent += peer.sock.send(message[sent:])
            except BlockingIOError:
                break
        self.assertLess(sent, len(message))
        self.sim.call("resume_reading", rcvbuf=1 << 18)  # a large window again
        peer.sock.setblocking(True)
        peer.sock.sendall(message[sent:])
        record = self.sim.wait_for(dir="in", command=405)[0]
        self.assertEqual(record["sha256"], hashlib.sha256(data).hexdigest())
        events = [r["event"] for r in self.sim.call("log", match={"dir": "event"})]
        self.assertIn("paused", events)

    def test_refused_and_stalled_accept(self):
        self.sim.call("set_accept", mode="refuse")
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", self.sim.port), timeout=WAIT)
        self.sim.call("set_accept", mode="stall")
        with self.assertRaises(socket.timeout):
            socket.create_connection(("127.0.0.1", self.sim.port), timeout=0.5)
        self.sim.call("set_accept", mode="normal")
        self.assertEqual(self.peer().login()[0][5], 0)


class LargeMessageTests(SimTestCase):
    def test_large_payload_is_hashed_not_kept(self):
        peer, _ = self.logged_in()
        self.sim.call("set_knobs", knobs={"keep_limit": 65536})
        data = os.urandom(3 * 1024 * 1024 + 5)
        peer.send(704, data)
        record = self.sim.wait_for(dir="in", command=704)[0]
        self.assertEqual((record["length"], record["sha256"], record["head"]),
                         (len(data), hashlib.sha256(data).hexdigest(), data[:64].hex()))
        self.assertFalse(self.sim.request("payload", seq=record["seq"])["ok"])
        peer.send(704, data[:65536])
        record = self.sim.wait_for(dir="in", command=704, count=2)[1]
        self.assertEqual(self.sim.call("payload", seq=record["seq"])["hex"], data[:65536].hex())

    def test_sink_receives_the_payload(self):
        peer, _ = self.logged_in()
        with tempfile.TemporaryDirectory() as folder:
            self.sim.call("set_knobs", knobs={"sink": {"dir": folder, "min_length": 1000,
                                                       "commands": [704]}})
            data = os.urandom(500000)
            peer.send(704, data)
            peer.send(704, data[:999])
            peer.send(705, data)
            records = self.sim.wait_for(dir="in", command=[704, 705], count=3)
            self.assertEqual([("sink" in r) for r in records], [True, False, False])
            with open(records[0]["sink"], "rb") as file:
                self.assertEqual(file.read(), data)

    def test_peer_closing_mid_message_is_recorded(self):
        peer, _ = self.logged_in()
        peer.sock.sendall(header(704, 1000) + bytes(10))
        peer.close()
        closed = self.sim.wait_for(event="closed")[0]
        self.assertEqual(closed["partial"],
                         {"header": True, "command": 704, "length": 1000, "received": 10})


class LogTests(SimTestCase):
    def test_queries_and_waits(self):
        peer, _ = self.logged_in()
        peer.send(400, result=0)
        peer.send(400, result=0)
        self.sim.wait_for(command=400, count=2)
        self.assertEqual(len(self.sim.call("log", match={"decoded.user": "admin"})), 1)
        first = self.sim.call("log", match={"command": 400})[0]["seq"]
        self.assertEqual(len(self.sim.call("log", match={"command": 400, "since": first})), 1)
        response = self.sim.request("wait_for", match={"command": 400}, count=3, timeout_ms=100)
        self.assertFalse(response["ok"])
        self.assertEqual(len(response["records"]), 2)
        self.assertEqual(self.sim.call("counters")["heartbeats"], 2)

    def test_reset_clears_everything_but_keeps_numbering(self):
        peer, _ = self.logged_in()
        self.sim.call("set_handler", command=101, action="none")
        self.sim.call("set_knobs", knobs={"heartbeat_answer": True})
        self.sim.call("set_device", capability=9)
        last = self.sim.call("log")[-1]["seq"]
        self.sim.call("reset")
        with self.assertRaises((ConnectionResetError, EOFError)):
            peer.message()
        self.assertEqual(self.sim.call("log"), [])
        self.assertEqual(self.sim.call("connections"), [])
        self.assertEqual(self.sim.call("handlers"), [])
        self.assertEqual(self.sim.call("counters")["accepted"], 0)
        fields, _ = self.peer().login()
        self.assertEqual((fields[5], fields[7]), (0, 0))
        self.assertGreater(self.sim.call("log")[0]["seq"], last)

    def test_bad_requests_get_errors(self):
        for op, fields in (("nonsense", {}), ("wait_for", {"match": 3}),
                           ("set_knobs", {"knobs": {"writer": {"mode": "fast"}}}),
                           ("set_knobs", {"knobs": {"unknown": 1}}),
                           ("set_accept", {"mode": "sometimes"}),
                           ("kill", {"conn": 999}), ("payload", {}),
                           ("set_device", {"colour": "red"}),
                           ("set_accounts", {"accounts": "admin"})):
            with self.subTest(op):
                self.assertFalse(self.sim.request(op, **fields)["ok"])


class Ipv6Tests(SimTestCase):
    arguments = ("--ipv6",)

    def test_login_over_ipv6_loopback(self):
        if self.sim.ports["tcp6_port"] is None:
            self.skipTest("no IPv6 loopback here")
        peer = Peer(self.sim.ports["tcp6_port"], socket.AF_INET6, "::1")
        self.peers.append(peer)
        self.assertEqual(peer.login()[0][5], 0)


class ProcessTests(unittest.TestCase):
    def test_end_of_stdin_stops_the_simulator(self):
        sim = Sim()
        sim.process.stdin.close()
        self.assertEqual(sim.process.wait(WAIT), 0)
        sim.process.stdout.close()
        sim._file.close()
        sim._control.close()

    def test_configuration_from_the_command_line(self):
        sim = Sim("--accounts", '[{"user": "op", "password": "pw"}]', "--device",
                  '{"capability": 2}')
        try:
            peer = Peer(sim.port)
            fields, _ = peer.login(user=b"op", password=b"pw")
            self.assertEqual((fields[5], fields[7]), (0, 2))
            peer.close()
            sim.call("reset")
            peer = Peer(sim.port)
            self.assertEqual(peer.login(user=b"op", password=b"pw")[0][7], 2)
            peer.close()
        finally:
            self.assertEqual(sim.stop(), 0)

    def test_bad_configuration_is_refused(self):
        result = subprocess.run([sys.executable, os.path.join(HERE, "devicesim.py"), "--device",
                                 '{"version": 5}'], capture_output=True,
                                # a whole interpreter start: only a guard against a hang
                                timeout=60)
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"bad configuration", result.stderr)


if __name__ == "__main__":
    unittest.main()
