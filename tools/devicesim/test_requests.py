#!/usr/bin/env python3
"""Self-tests of the simulator's request handlers (configuration, PTZ, maintenance, files),
driven with raw sockets as the library's stand-in. The RC4 here is the test's own."""

import hashlib
import os
import struct
import unittest

from test_devicesim import BAD_CREDENTIALS, MALFORMED, SimError, SimTestCase, header

SETUP_KEY = b"qx_setup_word"
NEWER = "V1.0.4.4-build:20250801000000"


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256
        s[i], s[j] = s[j], s[i]
    i = j = 0
    out = bytearray()
    for byte in data:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) % 256])
    return bytes(out)


def session_form(config_type, channel, string=b"1a2b"):
    data = bytearray(84)
    struct.pack_into("<HH", data, 0, config_type, channel)
    data[4:4 + len(string)] = rc4(SETUP_KEY, string)
    struct.pack_into("<H", data, 20, len(string))
    return bytes(data)


def piece_head(total, last, fill=0xEE):
    return struct.pack("<II", total, last) + bytes([fill]) * 24


class RequestTestCase(SimTestCase):
    def answer(self, command, key="*"):
        return bytes.fromhex(self.sim.call("answer", command=command, key=key)["hex"])

    def request(self, peer, command, payload=b"", **fields):
        """Sends and returns the logged request record."""
        mark = self.mark()
        peer.send(command, payload, **fields)
        return self.sim.wait_for(dir="in", command=command, since=mark)[0]

    def exchange(self, peer, command, payload=b"", **fields):
        record = self.request(peer, command, payload, **fields)
        return record, peer.message()


class RC4Tests(unittest.TestCase):
    def test_the_tests_rc4_meets_published_vectors(self):
        self.assertEqual(rc4(b"Key", b"Plaintext").hex(), "bbf316e8d940af0ad3")
        self.assertEqual(rc4(b"Secret", b"Attack at dawn").hex(), "45a01f645fc35b383552544b9bf5")


class ConfigTests(RequestTestCase):
    def test_plain_read_answers_the_block_of_type_and_channel(self):
        peer, _ = self.logged_in()
        record, (fields, payload) = self.exchange(peer, 404, b"\x05\x00\x01\x00")
        self.assertEqual(record["decoded"], {"form": "plain", "type": 5, "channel": 1})
        self.assertEqual((fields[2], fields[3], fields[5]), (404, 0, 0))
        self.assertEqual(payload, self.answer(404, "5/1"))
        self.assertEqual(len(payload), 64)
        self.sim.call("set_answer", command=404, key="5/1", payload={"text": "<a/>"}, xml=True)
        _, (fields, payload) = self.exchange(peer, 404, b"\x05\x00\x01\x00")
        self.assertEqual((fields[3], payload), (1, b"<a/>"))

    def test_raw_read_is_keyed_by_the_request_bytes(self):
        peer, _ = self.logged_in()
        request = b"\x01\x02\x03\x04\x05"
        self.sim.call("set_answer", command=404, key=request.hex(), payload="c0ffee")
        record, (_, payload) = self.exchange(peer, 404, request)
        self.assertEqual(record["decoded"], {"form": "raw", "request_length": 5})
        self.assertEqual(payload, b"\xc0\xff\xee")

    def test_session_form_read_is_encrypted_with_the_session_string(self):
        self.sim.call("set_device", version=NEWER)
        peer, _ = self.logged_in()
        for xml, flags in ((False, 0x10), (True, 0x11)):
            with self.subTest(xml=xml):
                self.sim.call("set_answer", command=404, key="7/2", payload={"text": "<c>x</c>"},
                              xml=xml)
                record, (fields, payload) = self.exchange(peer, 404, session_form(7, 2),
                                                          flags=0x10)
                self.assertEqual(record["decoded"], {"form": "session", "type": 7, "channel": 2,
                                                     "session_string": "1a2b"})
                self.assertEqual(fields[3], flags)
                self.assertEqual(rc4(b"1a2b", payload), b"<c>x</c>")

    def test_session_form_write_is_decrypted_stored_and_read_back(self):
        self.sim.call("set_device", version=NEWER)
        peer, _ = self.logged_in()
        data = b"<Config><Brightness>40</Brightness></Config>"
        record, (fields, payload) = self.exchange(
            peer, 405, session_form(9, 0, b"beef") + rc4(b"beef", data), flags=0x10)
        self.assertEqual((fields[5], payload), (0, b""))
        self.assertEqual(record["decoded"]["data_sha256"], hashlib.sha256(data).hexdigest())
        self.assertEqual(self.sim.call("answer", command=404, key="9/0"),
                         {"hex": data.hex(), "xml": True, "source": "stored"})
        _, (fields, payload) = self.exchange(peer, 404, session_form(9, 0, b"0042"), flags=0x10)
        self.assertEqual((fields[3], rc4(b"0042", payload)), (0x11, data))

    def test_plain_write_is_stored_and_empty_writes_work(self):
        peer, _ = self.logged_in()
        self.exchange(peer, 405, b"\x03\x00\x00\x00" + b"abc")
        self.assertEqual(self.answer(404, "3/0"), b"abc")
        record, (fields, _) = self.exchange(peer, 405, b"\x03\x00\x00\x00")
        self.assertEqual((record["decoded"]["data_length"], fields[5]), (0, 0))
        self.assertEqual(self.answer(404, "3/0"), b"")

    def test_malformed_session_forms_are_refused(self):
        def changed(offset, data):
            form = bytearray(session_form(1, 1))
            form[offset:offset + len(data)] = data
            return bytes(form)

        cases = [("string length", changed(20, b"\x03\x00"), NEWER),
                 ("after the session string", changed(10, b"\x01"), NEWER),
                 ("tail", changed(83, b"\x01"), NEWER),
                 ("not four lowercase", session_form(1, 1, b"1A2B"), NEWER),
                 ("83 bytes", session_form(1, 1)[:83], NEWER),
                 ("sent to a device of version", session_form(1, 1),
                  "V1.0.4.3-build:20250717000000")]
        for expected, form, version in cases:
            with self.subTest(expected):
                self.sim.call("set_device", version=version)
                peer, _ = self.logged_in()
                record, (fields, payload) = self.exchange(peer, 404, form, flags=0x10)
                self.assertEqual((fields[5], payload), (MALFORMED, b""))
                self.assertTrue(any(expected in v for v in record["violations"]),
                                record["violations"])

    def test_io_control_is_decoded_and_not_answered_unless_scripted(self):
        peer, _ = self.logged_in()
        record = self.request(peer, 406, bytes.fromhex("010000000300020004000000"))
        self.assertEqual(record["decoded"], {"a": 1, "b": 2, "c": 3, "d": 4})
        self.assertTrue(peer.silent_for(0.2))
        self.sim.call("set_handler", command=406, result=7)
        _, (fields, _) = self.exchange(peer, 406, bytes(12))
        self.assertEqual((fields[2], fields[5]), (406, 7))

    def test_queries_answer_their_configured_or_default_bytes(self):
        peer, _ = self.logged_in()
        self.sim.call("set_answer", command=418, key="aa", payload="0102")
        cases = [(408, b"\xaa", "aa", 96), (418, b"\xaa", "aa", 2),
                 (717, b"", "*", 1024),
                 (718, struct.pack("<II", 0x00010002, 9), "2/1/9", 128),
                 (502, bytes(range(40)) + b"data", "*", 200)]
        for command, request, key, size in cases:
            with self.subTest(command):
                _, (fields, payload) = self.exchange(peer, command, request)
                self.assertEqual((fields[2], fields[5]), (command, 0))
                self.assertEqual(payload, self.answer(command, key))
                self.assertEqual(len(payload), size)
        decoded = self.sim.call("log", match={"dir": "in", "command": [718, 502]})
        self.assertEqual(decoded[0]["decoded"], {"channel": 2, "stream": 1, "value": 9})
        self.assertEqual(decoded[1]["decoded"]["module_header"], bytes(range(40)).hex())

    def test_parameter_check_answers_within_the_data_length(self):
        peer, _ = self.logged_in()
        data = b"\x00\x01\x02\x03"
        record, (_, payload) = self.exchange(peer, 715, b"\x02\x00\x07\x00" + data)
        self.assertEqual((record["decoded"]["kind"], record["decoded"]["value"]), (2, 7))
        self.assertEqual(payload, bytes(b ^ 0x5A for b in data))
        self.sim.call("set_answer", command=715, key="2/7", payload="99")
        self.assertEqual(self.exchange(peer, 715, b"\x02\x00\x07\x00" + data)[1][1], b"\x99")


class PtzTests(RequestTestCase):
    def test_fire_and_forget_commands_are_decoded(self):
        peer, _ = self.logged_in()
        preset = bytearray(52)
        preset[32:36] = b"\x00\x01\xff\x05"
        request_3d = struct.pack("<HHiiB", 5000, 2500, -100, 200, 1).ljust(44, b"\0")
        cases = [
            (705, bytes.fromhex("0003ff6b0100") + bytes(18),
             {"address": 0, "channel": 3, "code": 107, "data1": 1, "data2": 0}),
            (410, bytes(preset), {"action": "set", "address": 0, "channel": 1, "marker": 255,
                                  "preset": 5, "record": bytes(preset).hex()}),
            (411, bytes(preset), {"action": "clear", "address": 0, "channel": 1,
                                  "marker": 255, "preset": 5, "record": bytes(preset).hex()}),
            (412, struct.pack("<I", 1 << 16 | 7 << 8 | 31) + b"\x01" + bytes(7),
             {"channel": 1, "tour": 7, "point": 31, "action": "add",
              "point_record": "01" + "00" * 7}),
            (414, struct.pack("<I", 9) + request_3d,
             {"value": 9, "width": 5000, "height": 2500, "x": -100, "y": 200, "zoom_out": 1,
              "request": request_3d.hex()}),
            (710, bytes(range(40)), {"record": bytes(range(40)).hex()}),
        ]
        for command, payload, decoded in cases:
            with self.subTest(command):
                record = self.request(peer, command, payload)
                self.assertEqual(record["decoded"], decoded)
                self.assertNotIn("violations", record)
        self.assertTrue(peer.silent_for(0.2))

    def test_bad_layouts_are_violations(self):
        peer, _ = self.logged_in()
        cases = [(705, bytes(24), "marker byte"), (705, b"\x00\x00\xff" + bytes(22), "25 bytes"),
                 (705, bytes.fromhex("0000ff00") + bytes(19) + b"\x01", "tail"),
                 (412, struct.pack("<I", 8 << 8) + b"\x01" + bytes(7), "out of range"),
                 (412, struct.pack("<I", 32) + b"\x02" + bytes(7), "add/remove"),
                 (414, bytes(44), "44 bytes"), (410, bytes(51), "51 bytes")]
        for command, payload, expected in cases:
            with self.subTest(expected):
                record = self.request(peer, command, payload)
                self.assertTrue(any(expected in v for v in record["violations"]),
                                record.get("violations"))

    def test_queries_and_the_stored_position(self):
        peer, _ = self.logged_in()
        record, (_, payload) = self.exchange(peer, 413, struct.pack("<I", 3 << 8 | 2))
        self.assertEqual(record["decoded"], {"channel": 3, "tour": 2})
        self.assertEqual(payload, self.answer(413, "3/2"))
        self.assertEqual(len(payload), 256)
        _, (fields, _) = self.exchange(peer, 413, struct.pack("<I", 8))
        self.assertEqual(fields[5], MALFORMED)
        record, (_, payload) = self.exchange(peer, 409, struct.pack("<I", 77))
        self.assertEqual((record["decoded"], payload), ({"value": 77}, self.answer(409, "77")))
        self.assertEqual(len(self.exchange(peer, 709, bytes(40))[1][1]), 40)
        self.request(peer, 710, bytes(range(40)))
        _, (_, payload) = self.exchange(peer, 709, bytes(40))
        self.assertEqual(payload, bytes(range(40)))


class MaintenanceTests(RequestTestCase):
    def test_fire_and_forget_commands_are_decoded(self):
        peer, _ = self.logged_in()
        cases = [(701, b"", {}), (726, b"", {}),
                 (702, struct.pack("<II", 1, 0), {"value": 1, "count": 0, "items": []}),
                 (702, struct.pack("<5I", 6, 3, 10, 11, 12),
                  {"value": 6, "count": 3, "items": [10, 11, 12]}),
                 (703, b"\x02\x01\x00\x00", {"channel": 2, "stream": 1}),
                 (706, struct.pack("<I", 1), {"card": 1}),
                 (729, struct.pack("<I", 4), {"level": 4})]
        for command, payload, decoded in cases:
            with self.subTest(command=command, payload=payload):
                record = self.request(peer, command, payload)
                self.assertEqual(record["decoded"], decoded)
                self.assertNotIn("violations", record)
        self.assertTrue(peer.silent_for(0.2))
        for command, payload in ((702, struct.pack("<3I", 0, 2, 1)), (703, b"\x02\x01\x00\x01"),
                                 (701, b"x")):
            with self.subTest(bad=command):
                self.assertIn("violations", self.request(peer, command, payload))

    def test_answered_requests(self):
        peer, _ = self.logged_in()
        record, (fields, payload) = self.exchange(peer, 707, struct.pack("<I", 3))
        self.assertEqual((record["decoded"], payload), ({"value": 3}, self.answer(707, "3")))
        self.assertEqual(len(payload), 8)
        record, (fields, payload) = self.exchange(peer, 708, struct.pack("<4I", 1, 2, 3, 4))
        self.assertEqual((record["decoded"], fields[5], payload),
                         ({"a": 1, "b": 2, "c": 3, "d": 4}, 0, b""))

    def test_log_search(self):
        peer, _ = self.logged_in()
        begin, end = bytes(range(1, 9)), bytes(range(11, 19))
        request = struct.pack("<HH", 3, 0) + begin + end + bytes(64)
        self.sim.call("set_answer", command=711, key="3", payload={"text": "log line\n"})
        record, (_, payload) = self.exchange(peer, 711, request)
        self.assertEqual(record["decoded"], {"type": 3, "begin": begin.hex(), "end": end.hex()})
        self.assertEqual(payload, b"log line\n")
        self.sim.call("set_answer", command=711, key="3", payload="")
        self.assertEqual(self.exchange(peer, 711, request)[1], ((0x8877, 0, 711, 0, 0, 0, 0, 0),
                                                                b""))
        self.assertEqual(self.exchange(peer, 711, request[:20] + b"\x01" + bytes(63))[1][0][5],
                         MALFORMED)

    def test_remote_user_check(self):
        self.sim.call("set_accounts", accounts=[{"user": "admin", "password": "p" * 20}])
        peer = self.peer()
        self.assertEqual(peer.login(password=b"p" * 20)[0][5], 0)

        def request(user, password):
            return (user.ljust(32, b"\0") + password[:16]).ljust(116, b"\0")

        cases = [(request(b"admin", b"p" * 20), 0), (request(b"admin", b"p" * 15), BAD_CREDENTIALS),
                 (request(b"root", b"p" * 20), BAD_CREDENTIALS),
                 (request(b"admin", b"p" * 20)[:115], MALFORMED),
                 (request(b"admin", b"p" * 20)[:100] + b"\x01" + bytes(15), MALFORMED)]
        for payload, result in cases:
            with self.subTest(result=result, size=len(payload)):
                _, (fields, reply) = self.exchange(peer, 731, payload)
                self.assertEqual((fields[5], reply), (result, b""))
        self.assertEqual(self.sim.call("log", match={"dir": "in", "command": 731})[0]["decoded"],
                         {"user": "admin", "password": "p" * 16})


class UploadTests(RequestTestCase):
    def upload(self, peer, data, name=b"update.cfg", value=5, size=None, insert=None):
        head = struct.pack("<I", value) + name.ljust(256, b"\0")[:256] + struct.pack(
            "<I", len(data) if size is None else size)
        message = header(719, len(head) + len(data)) + head + data
        if insert is not None:
            position, extra = insert
            message = message[:position] + extra + message[position:]
        mark = self.mark()
        peer.sock.sendall(message)
        return self.sim.wait_for(dir="in", command=719, since=mark)[0]

    def test_upload_is_hashed_while_it_streams(self):
        peer, _ = self.logged_in()
        data = os.urandom(3 * 1024 * 1024 + 17)
        record = self.upload(peer, data)
        self.assertEqual(record["decoded"], {
            "file_bytes": len(data), "file_sha256": hashlib.sha256(data).hexdigest(),
            "interleaved": [], "value": 5, "name": "update.cfg", "size": len(data)})
        self.assertNotIn("violations", record)
        self.assertEqual(peer.message(), ((0x8877, 0, 719, 0, 0, 0, 0, 0), b""))

    def test_a_message_inside_the_upload_is_found(self):
        peer, _ = self.logged_in()
        data = os.urandom(200000)
        heartbeat = header(400, 0, result=0)
        record = self.upload(peer, data, insert=(24 + 264 + 65536, heartbeat))
        self.assertEqual(record["decoded"]["interleaved"],
                         [{"offset": 264 + 65536, "command": 400, "length": 0}])
        self.assertTrue(any("a 400 message header" in v for v in record["violations"]))

    def test_head_problems_are_violations(self):
        peer, _ = self.logged_in()
        record = self.upload(peer, b"abc", size=4)
        self.assertTrue(any("not the message length" in v for v in record["violations"]))
        record = self.upload(peer, b"abc", name=b"n" * 300)
        self.assertEqual(record["decoded"]["name"], "n" * 256)
        self.assertNotIn("violations", record)


class PieceTests(RequestTestCase):
    def pieces(self, peer, until_last=True, count=None):
        """Reads pieces until one carries the last flag (or count messages)."""
        messages = []
        while True:
            fields, payload = peer.message()
            messages.append((fields, payload))
            if count is not None and len(messages) == count:
                return messages
            if until_last and len(payload) >= 8 and struct.unpack_from("<I", payload, 4)[0]:
                return messages

    def test_default_download_is_cut_into_pieces_with_heads(self):
        peer, _ = self.logged_in()
        record = self.request(peer, 727, b"/mnt/log/a.txt")
        self.assertEqual(record["decoded"], {"path": "/mnt/log/a.txt"})
        data = self.answer(727, "/mnt/log/a.txt")
        messages = self.pieces(peer)
        self.assertEqual([len(p) - 32 for _, p in messages], [60000, 60000, 30000])
        for index, (fields, payload) in enumerate(messages):
            self.assertEqual((fields[2], fields[5]), (727, 0))
            self.assertEqual(payload[:32], piece_head(len(data), index == 2))
        self.assertEqual(b"".join(p[32:] for _, p in messages), data)

    def test_plans_shape_the_pieces(self):
        peer, _ = self.logged_in()
        self.sim.call("set_answer", command=728, key="ls", payload={"size": 100})
        data = self.answer(728, "ls")
        cases = [
            ({"sizes": [10, 20, 30]}, [(0, 10, 0), (0, 20, 0), (0, 30, 0), (0, 30, 0), (0, 10, 1)]),
            ({"sizes": 50, "fail_at": 1, "fail_result": 9}, [(0, 50, 0), (9, None, 0)]),
            ({"sizes": 50, "empty_at": [1]}, [(0, 50, 0), (0, None, 0), (0, 50, 1)]),
            ({"sizes": 60, "no_last": True}, [(0, 60, 0), (0, 40, 0)]),
            ({"sizes": [0, 100]}, [(0, 0, 0), (0, 100, 1)]),
        ]
        for plan, expected in cases:
            with self.subTest(plan):
                self.sim.call("set_pieces", command=728, plan=plan)
                self.request(peer, 728, b"ls")
                messages = self.pieces(peer, until_last=False, count=len(expected))
                shape = [(f[5], None if not p else len(p) - 32,
                          struct.unpack_from("<I", p, 4)[0] if p else 0) for f, p in messages]
                self.assertEqual(shape, expected)
                chunks = b"".join(p[32:] for f, p in messages if p and not f[5])
                self.assertEqual(chunks, data[:len(chunks)])
                self.assertTrue(peer.silent_for(0.1))

    def test_announced_total_head_fill_and_delay(self):
        peer, _ = self.logged_in()
        self.sim.call("set_answer", command=730, key="1/2/3", payload={"size": 30})
        self.sim.call("set_pieces", command=730,
                      plan={"sizes": 10, "total": 15, "head_fill": 0, "delay_ms": 150})
        record = self.request(peer, 730, b"\x01\x02\x03\x00" + bytes(12))
        self.assertEqual(record["decoded"], {"a": 1, "b": 2, "c": 3})
        messages = self.pieces(peer)
        self.assertEqual([p[:32] for _, p in messages],
                         [piece_head(15, 0, 0), piece_head(15, 0, 0), piece_head(15, 1, 0)])
        sent = [r["t"] for r in self.sim.call("log", match={"dir": "out", "command": 730})]
        self.assertGreaterEqual(sent[2] - sent[0], 0.3)

    def test_bad_requests_and_plans_are_refused(self):
        peer, _ = self.logged_in()
        for command, payload in ((727, b""), (728, b"a\0"), (730, bytes(15)),
                                 (730, bytes(15) + b"\x01")):
            with self.subTest(command=command, payload=payload):
                _, (fields, reply) = self.exchange(peer, command, payload)
                self.assertEqual((fields[2], fields[5], reply), (command, MALFORMED, b""))
        for plan in ({"sizes": []}, {"sizes": [10, 0]}, {"sizes": "x"}, {"colour": 1},
                     {"empty_at": [-1]}, {"total": 1 << 32}):
            with self.subTest(plan=plan):
                with self.assertRaises(SimError):
                    self.sim.call("set_pieces", command=727, plan=plan)

    def test_reset_forgets_answers_and_plans(self):
        self.sim.call("set_answer", command=727, key="x", payload="01")
        self.sim.call("set_pieces", command=727, plan={"sizes": 1})
        self.sim.call("reset")
        self.assertEqual(self.sim.call("answer", command=727, key="x")["source"], "default")
        peer, _ = self.logged_in()
        self.request(peer, 727, b"x")
        self.assertEqual(len(self.pieces(peer)), 3)


if __name__ == "__main__":
    unittest.main()
