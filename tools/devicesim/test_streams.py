#!/usr/bin/env python3
"""Self-tests of the simulator's stream roles (preview, talk, serial, picture) and of the
replay role with its catalogue, driven with raw sockets as the library's stand-in."""

import hashlib
import json
import os
import resource
import struct
import time
import unittest

from test_devicesim import TOO_MANY_USERS, SimTestCase, stream_request

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "..", "tests", "fixtures", "netsdk")
FRAME = struct.Struct("<HBBIIIBBHHBBI")
MALFORMED = 0x80008F07
NO_RECORD = 0x80008F13
SILENCE = 0.3


def frame_fields(block):
    (mark, frame_type, _, number, ms, seconds, codec, _, field18, field20, rate, _,
     length) = FRAME.unpack_from(block)
    return {"mark": mark, "type": frame_type, "number": number, "ms": ms, "seconds": seconds,
            "codec": codec, "field18": field18, "field20": field20, "rate": rate,
            "length": length}


def fixture_index(name):
    """[(size, key, md5)] of a fixture as make-fixtures indexed it."""
    with open(os.path.join(FIXTURES, "media.json"), encoding="utf-8") as file:
        info = json.load(file)[name]
    with open(os.path.join(FIXTURES, info["index"]), encoding="utf-8") as file:
        return info, [(int(s), k == "1", m) for s, k, m in (line.split() for line in file)]


def record_time(text):
    t = time.strptime(text, "%Y-%m-%d %H:%M:%S")
    return struct.pack("<BBBBI", t.tm_year - 1900, t.tm_mon, t.tm_mday, 0,
                       t.tm_hour | t.tm_min << 8 | t.tm_sec << 16)


def record_query(channel, stream, record_type, begin, end, source=0):
    return (struct.pack("<BBHIBBH", channel, stream, record_type, 0, 0, source, 0) +
            record_time(begin) + record_time(end))


class StreamTestCase(SimTestCase):
    def open_stream(self, role, session_id=None, **patch):
        """An open stream connection of role on a session (a new one by default)."""
        if session_id is None:
            _, session_id = self.logged_in()
        command, request = stream_request(role, session_id)
        request = bytearray(request)
        for offset, value in patch.items():
            request[int(offset[1:])] = value
        peer = self.peer()
        peer.send(command, bytes(request))
        fields, payload = peer.message()
        self.assertEqual((fields[2], fields[5], payload), (command, 0, b""))
        return peer

    def messages(self, peer, count, command=None):
        found = []
        while len(found) < count:
            fields, payload = peer.message()
            if command is None or fields[2] == command:
                found.append((fields, payload))
        return found


class PreviewTests(StreamTestCase):
    def test_each_fixture_streams_every_frame_once_in_order(self):
        for name in ("h264_cif", "h265_cif", "h264_720p", "mjpeg_qcif", "alaw", "ulaw",
                     "aac_mono"):
            with self.subTest(name):
                self.sim.call("reset")
                info, index = fixture_index(name)
                self.sim.call("set_stream", source=name, rate=0, first_number=100,
                              first_ms=5000, seconds=1700000000)
                peer = self.open_stream("preview")
                blocks = self.messages(peer, len(index))
                self.assertTrue(peer.silent_for(SILENCE))
                for number, ((fields, block), (size, key, md5)) in enumerate(zip(blocks, index)):
                    self.assertEqual(fields[2], 200)
                    head = frame_fields(block)
                    self.assertEqual((head["mark"], head["number"], head["length"], head["codec"]),
                                     (0x727A, 100 + number, size, info["codec"]))
                    self.assertEqual(hashlib.md5(block[28:]).hexdigest(), md5)
                    self.assertEqual(len(block), 28 + size)
                    if info["kind"] == "video":
                        self.assertEqual(head["type"], 1 if key else 3)
                        self.assertEqual((head["field18"], head["field20"], head["rate"]),
                                         (info["width"], info["height"], info["rate"]))
                        self.assertEqual(head["ms"], 5000 + number * 1000 // info["rate"])
                    else:
                        self.assertEqual(head["type"], 0)
                        self.assertEqual((head["field18"], head["field20"]),
                                         (1 | 16 << 8, info["sample_rate"]))
                        self.assertEqual(head["ms"], 5000 + number * info["frame_ms"])
                    self.assertEqual(head["seconds"], 1700000000 + (head["ms"] - 5000) // 1000)

    def test_stream_settings_by_channel_and_stream(self):
        self.sim.call("set_stream", source={"pattern": {"count": 1, "codec": 9}}, rate=0)
        self.sim.call("set_stream", channel=3, source={"pattern": {"count": 1, "codec": 8}},
                      rate=0)
        self.sim.call("set_stream", channel=3, stream=1,
                      source={"pattern": {"count": 1, "codec": 7}}, rate=0)
        for channel, stream, codec in ((3, 1, 7), (3, 2, 8), (4, 1, 9)):
            with self.subTest(channel=channel, stream=stream):
                peer = self.open_stream("preview", b0=channel, b1=stream)
                self.assertEqual(frame_fields(peer.message()[1])["codec"], codec)

    def test_pattern_payload_and_sizes(self):
        self.sim.call("set_stream", source={"pattern": {"count": 6, "size": [30, 200000],
                                                        "key_every": 3, "rate": 10}}, rate=0)
        peer = self.open_stream("preview")
        for number, (_, block) in enumerate(self.messages(peer, 6)):
            head = frame_fields(block)
            self.assertEqual((head["number"], head["type"], head["ms"]),
                             (number, 1 if number % 3 == 0 else 3, number * 100))
            payload = block[28:]
            self.assertEqual(struct.unpack_from("<II", payload), (number, number * 100))
            self.assertEqual(payload[8:], bytes((number * 7 + i) & 0xFF
                                                for i in range(8, head["length"])))

    def test_motion_blocks_and_merged_sources_by_time(self):
        self.sim.call("set_stream", rate=0, source=[{"motion": {"count": 2, "rate": 5}},
                                                    {"pattern": {"count": 3, "rate": 5}}])
        peer = self.open_stream("preview")
        blocks = [frame_fields(b) for _, b in self.messages(peer, 5)]
        self.assertEqual([(b["type"], b["ms"], b["number"]) for b in blocks],
                         [(8, 0, 0), (1, 0, 1), (8, 200, 2), (3, 200, 3), (3, 400, 4)])
        self.assertEqual(blocks[0]["length"], 396)

    def test_a_looped_merged_source_keeps_its_frame_rate(self):
        # Video and audio at 40 ms end on two blocks of the same time: the next loop
        # must still begin one interval later, or the stream runs fast.
        self.sim.call("set_stream", source=[{"pattern": {"count": 3, "rate": 25}},
                                            {"pattern": {"count": 3, "rate": 25, "codec": 3}}],
                      rate=0, loop=True)
        peer = self.open_stream("preview")
        blocks = [frame_fields(b) for _, b in self.messages(peer, 12)]
        self.assertEqual([b["ms"] for b in blocks],
                         [0, 0, 40, 40, 80, 80, 120, 120, 160, 160, 200, 200])

    def test_each_looped_source_keeps_its_own_rate(self):
        # A video shorter than the audio beside it repeats at once, not after the audio's end.
        cases = {
            "patterns": ([{"pattern": {"count": 2, "rate": 10, "codec": 1}},
                          {"pattern": {"count": 10, "rate": 25, "codec": 3}}],
                         {1: 100, 3: 40}, 50),
            "720p and G.711 fixtures": (["h264_720p", "alaw"], {1: 100, 3: 40}, 100),
            "QCIF MJPEG and G.711 fixtures": (["mjpeg_qcif", "alaw"], {2: 40, 3: 40}, 150),
        }
        for name, (source, intervals, count) in cases.items():
            with self.subTest(name):
                self.sim.call("reset")
                self.sim.call("set_stream", source=source, rate=0, loop=True, first_number=7)
                peer = self.open_stream("preview")
                blocks = [frame_fields(b) for _, b in self.messages(peer, count)]
                self.assertEqual([b["number"] for b in blocks], list(range(7, 7 + count)))
                self.assertEqual([b["ms"] for b in blocks], sorted(b["ms"] for b in blocks))
                for codec, interval in intervals.items():
                    times = [b["ms"] for b in blocks if b["codec"] == codec]
                    self.assertEqual(times, list(range(0, len(times) * interval, interval)),
                                     f"codec {codec}")

    def test_first_frame_goes_out_with_the_open_reply(self):
        self.sim.call("set_stream", source={"pattern": {"count": 3}}, same_write=True)
        peer = self.open_stream("preview")
        self.assertEqual(frame_fields(peer.message()[1])["number"], 0)
        out = self.sim.wait_for(dir="out", role="preview", count=3)
        self.assertEqual([(r["command"], r.get("coalesced")) for r in out[:3]],
                         [(102, 2), (200, 2), (200, None)])

    def test_key_type_and_malformed_blocks(self):
        self.sim.call("set_stream", source={"pattern": {"count": 3, "size": 50}}, rate=0,
                      key_type=0x81, faults=[{"before": 1, "kind": "short", "size": 10},
                                             {"before": 2, "kind": "overlong", "extra": 5}])
        peer = self.open_stream("preview")
        blocks = [b for _, b in self.messages(peer, 5)]
        self.assertEqual(frame_fields(blocks[0])["type"], 0x81)
        self.assertEqual(len(blocks[1]), 10)
        self.assertEqual(frame_fields(blocks[2])["number"], 1)
        overlong = frame_fields(blocks[3])
        self.assertEqual(overlong["length"], len(blocks[3]) - 28 + 5)
        self.assertEqual(frame_fields(blocks[4])["number"], 2)

    def test_manual_start_stop_loop_and_status(self):
        self.sim.call("set_stream", source={"pattern": {"count": 2}}, start="manual")
        peer = self.open_stream("preview")
        self.assertTrue(peer.silent_for(SILENCE))
        self.assertEqual(self.sim.call("streams"), [])
        self.sim.call("stream_start", source={"pattern": {"count": 2, "rate": 5}}, rate=50,
                      loop=True)
        blocks = [frame_fields(b) for _, b in self.messages(peer, 6)]
        self.assertEqual([(b["number"], b["ms"]) for b in blocks],
                         [(0, 0), (1, 200), (2, 400), (3, 600), (4, 800), (5, 1000)])
        status = self.sim.call("streams")
        self.assertEqual((len(status), status[0]["role"]), (1, "preview"))
        self.sim.call("stream_stop")
        self.sim.wait_for(dir="out", command=200, count=6)
        peer.sock.settimeout(2)
        while not peer.silent_for(SILENCE):
            peer.message()
        self.assertEqual(self.sim.call("streams"), [])

    def test_frames_describes_a_programme(self):
        frames = self.sim.call("frames", source="h264_cif", frames=2)
        _, index = fixture_index("h264_cif")
        self.assertEqual([(f["size"], f["key"], f["md5"]) for f in frames], index[:2])
        self.assertEqual([f["type"] for f in frames], [1, 3])

    def test_control_options_and_reply_knob(self):
        peer = self.open_stream("preview")
        peer.send(304, bytes([0, 1, 1]) + bytes(13))
        record = self.sim.wait_for(dir="in", command=304)[0]
        self.assertEqual(record["decoded"], {"options": [0, 1, 1]})
        self.assertTrue(peer.silent_for(SILENCE))
        peer.send(304, bytes([2, 0, 0, 9]) + bytes(12))
        record = self.sim.wait_for(dir="in", command=304, count=2)[1]
        self.assertEqual(len(record["violations"]), 2)
        for answer, length in (("header", 0), ("payload", 4)):
            self.sim.call("set_knobs", scope={"role": "preview"},
                          knobs={"preview_control_reply": answer})
            peer.send(304, bytes(16))
            fields, _ = peer.message()
            self.assertEqual((fields[2], fields[1]), (304, length))

    def test_bad_settings_are_refused(self):
        for settings in ({"source": "nonesuch"}, {"source": {"pattern": {"size": 0}}},
                         {"source": "alaw", "key_type": 2}, {"source": "alaw", "start": "x"},
                         {"source": "alaw", "faults": [{"kind": "short", "size": 28}]},
                         {"source": "alaw", "stream": 1}, {}):
            with self.subTest(settings):
                self.assertFalse(self.sim.request("set_stream", **settings)["ok"])


class TalkSerialPictureTests(StreamTestCase):
    @staticmethod
    def talk_block(number, ms, **change):
        fields = dict(mark=0x727A, type=0, number=number, ms=ms, seconds=int(time.time()),
                      codec=3, field18=1 | 16 << 8, field20=8000, rate=0, length=240)
        fields.update(change)
        payload = bytes(range(240))[:fields.pop("payload_size", 240)]
        return FRAME.pack(fields["mark"], fields["type"], 0, fields["number"], fields["ms"],
                          fields["seconds"], fields["codec"], 0, fields["field18"],
                          fields["field20"], fields["rate"], 0, fields["length"]) + payload

    def test_talk_blocks_are_checked_and_echoed(self):
        peer = self.open_stream("talk")
        for number in range(3):
            peer.send(202, self.talk_block(number, 1000 + 30 * number, type=0x80 * (number & 1)))
        records = self.sim.wait_for(dir="in", command=202, count=3)
        self.assertEqual([r.get("violations") for r in records], [None] * 3)
        self.assertEqual(records[2]["decoded"]["number"], 2)
        self.assertTrue(peer.silent_for(SILENCE))
        self.sim.call("set_knobs", scope={"role": "talk"}, knobs={"talk_echo": True})
        block = self.talk_block(3, 1090)
        peer.send(202, block)
        self.assertEqual(peer.message()[1], block)

    def test_talk_packet_knob_sets_the_size_and_first_number(self):
        self.sim.call("set_knobs", scope="all",
                      knobs={"talk_packet": {"bytes": 160, "first_number": 1}})
        peer = self.open_stream("talk")
        peer.send(202, self.talk_block(1, 1000, length=160, payload_size=160))
        peer.send(202, self.talk_block(2, 1030, length=240))
        records = self.sim.wait_for(dir="in", command=202, count=2)
        self.assertIsNone(records[0].get("violations"))
        self.assertTrue(any("payload length is 240, expected 160" in v
                            for v in records[1]["violations"]), records[1]["violations"])
        self.assertFalse(self.sim.request("set_knobs", scope="all",
                                          knobs={"talk_packet": {"size": 1}})["ok"])

    def test_talk_block_faults(self):
        cases = {
            "mark": {"mark": 0x7A72}, "codec": {"codec": 4}, "field18": {"field18": 2},
            "field20": {"field20": 16000}, "rate": {"rate": 25}, "frame type": {"type": 1},
            "payload length is 200": {"length": 200, "payload_size": 200},
            "length is 0xf0": {"payload_size": 200},
            "frame number is 5": {"number": 5}, "time stamp": {"ms": 1031},
            "not the current time": {"seconds": 1000},
        }
        _, session_id = self.logged_in()
        for expected, change in cases.items():
            with self.subTest(expected):
                mark = self.mark()
                peer = self.open_stream("talk", session_id)
                peer.send(202, self.talk_block(0, 1000))
                change.setdefault("number", 1)
                change.setdefault("ms", 1030)
                peer.send(202, self.talk_block(**change))
                record = self.sim.wait_for(dir="in", command=202, count=2, since=mark)[1]
                self.assertTrue(any(expected in v for v in record.get("violations", [])),
                                record.get("violations"))
        peer.send(202, b"\x7a\x72\0")
        record = self.sim.wait_for(dir="in", command=202, payload_bytes=3)[0]
        self.assertIn("shorter than a frame header", record["violations"][0])

    def test_serial_echo_scripted_bytes_and_silence(self):
        peer = self.open_stream("serial")
        peer.send(203, b"AT\r\n")
        self.assertEqual(peer.message()[1], b"AT\r\n")
        self.sim.call("set_knobs", scope={"role": "serial"},
                      knobs={"serial_answer": {"hex": "4f4b"}})
        peer.send(203, b"x")
        self.assertEqual(peer.message()[1], b"OK")
        self.sim.call("set_knobs", scope={"role": "serial"}, knobs={"serial_answer": "none"})
        peer.send(203, b"y")
        self.assertTrue(peer.silent_for(SILENCE))

    def test_snapshot_answers(self):
        with open(os.path.join(FIXTURES, "snapshot.jpg"), "rb") as file:
            jpeg = file.read()
        peer = self.open_stream("picture")  # the stand-in opens channel 3
        peer.send(700, bytes([2, 3, 0, 0]))
        fields, payload = peer.message()
        self.assertEqual((fields[2], payload[:4], payload[4:]), (201, bytes([2, 3, 3, 0]), jpeg))
        self.assertEqual(self.sim.wait_for(dir="in", command=700)[0]["decoded"],
                         {"first": 2, "second": 3})
        for answer, expected in (("short", bytes([1, 0, 3])),
                                 ("ten", bytes([1, 0, 3, 0]) + b"PICTUR")):
            self.sim.call("set_knobs", scope={"role": "picture"}, knobs={"picture_answer": answer})
            peer.send(700, bytes([1, 0, 0, 0]))
            self.assertEqual(peer.message()[1], expected)
        self.sim.call("set_knobs", scope={"role": "picture"}, knobs={"picture_answer": "none"})
        peer.send(700, bytes([1, 0, 0, 9]))
        self.assertTrue(peer.silent_for(SILENCE))
        self.assertTrue(self.sim.wait_for(dir="in", command=700, count=4)[3]["violations"])


CATALOGUE = [
    {"channel": 0, "stream": 1, "type": 1, "begin": "2024-05-01 10:00:00", "value": 11,
     "source": "h264_cif"},
    {"channel": 0, "stream": 1, "type": 2, "begin": "2024-05-01 11:00:00",
     "end": "2024-05-01 11:30:00", "value": 12,
     "source": {"pattern": {"count": 10, "rate": 5, "key_every": 3}}},
    {"channel": 0, "stream": 1, "type": 4, "begin": "2024-05-01 12:00:00", "value": 13,
     "source": {"pattern": {"count": 3}}},
    {"channel": 1, "stream": 1, "type": 1, "begin": "2024-05-01 10:00:00", "value": 14},
    {"channel": 0, "stream": 1, "type": 8, "kind": "segment", "begin": "2024-05-01 10:00:05",
     "end": "2024-05-01 10:00:20", "value": 15},
]
DAY = ("2024-05-01 00:00:00", "2024-05-01 23:59:59")


class ManyConnectionsTests(StreamTestCase):
    SESSIONS = 200
    arguments = ("--max-users", str(SESSIONS))

    def test_as_many_sessions_with_previews_as_max_users_allows(self):
        # 500 connections take the simulator's descriptors past 1024, where select() ends
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard < 4 * self.SESSIONS:
            self.skipTest(f"a descriptor limit of {hard} is too low for this test")
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))
        self.sim.call("set_stream", source={"pattern": {"count": 1, "size": 100}}, rate=0)
        for number in range(self.SESSIONS):
            with self.subTest(session=number):
                peer = self.open_stream("preview")
                self.assertEqual(frame_fields(peer.message()[1])["number"], 0)
        self.assertEqual(len(self.sim.call("sessions")), self.SESSIONS)
        self.assertEqual(self.peer().login()[0][5], TOO_MANY_USERS)


class ReplayTests(StreamTestCase):
    def setUp(self):
        super().setUp()
        self.assertEqual(self.sim.call("set_catalogue", items=CATALOGUE), {"items": 5})
        self.replay = self.open_stream("replay")

    def search(self, command=600, record_type=0xFFFF, span=DAY, **shape):
        if shape:
            self.sim.call("set_knobs", scope={"role": "replay"}, knobs={"replay_search": shape})
        self.replay.send(command, record_query(0, 1, record_type, *span, source=2))

    def items(self, payload):
        return [(payload[at], payload[at + 1], struct.unpack_from("<H", payload, at + 2)[0],
                 struct.unpack_from("<I", payload, at + 4)[0], payload[at + 8], payload[at + 9],
                 payload[at + 12:at + 20], payload[at + 20:at + 28])
                for at in range(0, len(payload) - 27, 28)]

    def test_search_answers_carry_the_matching_items(self):
        self.search(per_answer=2)
        answers = self.messages(self.replay, 2)
        self.assertEqual([(f[2], f[5], f[1]) for f, _ in answers], [(600, 0, 56), (600, 0, 28)])
        items = self.items(answers[0][1]) + self.items(answers[1][1])
        self.assertEqual([(i[2], i[3], i[4], i[5]) for i in items],
                         [(1, 11, 0, 2), (2, 12, 0, 2), (4, 13, 1, 2)])
        self.assertEqual(items[1][6:], (record_time("2024-05-01 11:00:00"),
                                        record_time("2024-05-01 11:30:00")))
        self.assertEqual(items[0][7], record_time("2024-05-01 10:00:01"))  # 50 frames at 25/s
        record = self.sim.wait_for(dir="in", command=600)[0]
        self.assertEqual(record["decoded"], {"channel": 0, "stream": 1, "type": 0xFFFF,
                                             "source": 2, "begin": DAY[0], "end": DAY[1]})
        self.assertTrue(self.replay.silent_for(SILENCE))

    def test_search_by_type_time_and_kind(self):
        self.search(record_type=6)
        self.assertEqual([i[3] for i in self.items(self.replay.message()[1])], [12, 13])
        self.search(span=("2024-05-01 10:00:02", "2024-05-01 11:00:00"))
        self.assertEqual([i[3] for i in self.items(self.replay.message()[1])], [12])
        self.search(command=609)
        fields, payload = self.replay.message()
        self.assertEqual((fields[2], [i[3:5] for i in self.items(payload)]), (609, [(15, 1)]))
        self.search(span=("2024-05-02 00:00:00", "2024-05-02 01:00:00"))
        fields, payload = self.replay.message()
        self.assertEqual((fields[5], payload), (NO_RECORD, b""))

    def test_search_shapes(self):
        cases = [
            ({"per_answer": 1, "last": 1}, [(0, 28, [0]), (0, 28, [1]), (0, 28, [0])]),
            ({"last": "none"}, [(0, 84, [0, 0, 0])]),
            ({"per_answer": 1, "fail": {"answer": 1, "result": 0x80008F0C}},
             [(0, 28, [0]), (0x80008F0C, 28, [0]), (0, 28, [1])]),
            ({"per_answer": 1, "trailing": 2}, [(0, 30, [0]), (0, 30, [0]), (0, 30, [1])]),
            ({"empty_first": True, "delay_ms": 20}, [(0, 0, []), (0, 84, [0, 0, 1])]),
            ({"per_answer": 2, "repeat": 3}, [(0, 56, [0, 0])] * 4 + [(0, 28, [1])]),
        ]
        for shape, expected in cases:
            with self.subTest(shape):
                self.search(**shape)
                answers = self.messages(self.replay, len(expected))
                self.assertEqual([(f[5], f[1], [i[4] for i in self.items(p)]) for f, p in answers],
                                 expected)
                self.assertTrue(self.replay.silent_for(SILENCE))

    def test_malformed_query_is_refused(self):
        query = bytearray(record_query(0, 1, 1, *DAY))
        query[8] = 1
        query[16:20] = struct.pack("<I", 25 | 1 << 22)
        self.replay.send(600, bytes(query))
        self.assertEqual(self.replay.message()[0][5], MALFORMED)
        violations = self.sim.wait_for(dir="in", command=600)[0]["violations"]
        self.assertEqual(len(violations), 3, violations)

    def play(self, command, span=("2024-05-01 10:00:00", "2024-05-01 10:59:59"), record_type=1,
             **shape):
        if shape:
            self.sim.call("set_knobs", scope={"role": "replay"}, knobs={"replay_play": shape})
        self.replay.send(command, record_query(0, 1, record_type, *span))
        return self.replay.message()[0]

    def test_pushed_playback_then_notice(self):
        _, index = fixture_index("h264_cif")
        self.assertEqual(self.play(601, rate=0)[2:6:3], (601, 0))
        blocks = self.messages(self.replay, len(index) + 1)
        for number, ((fields, block), (size, key, md5)) in enumerate(zip(blocks, index)):
            head = frame_fields(block)
            self.assertEqual((fields[2], head["number"], head["type"], head["length"]),
                             (204, number, 1 if key else 3, size))
            self.assertEqual(hashlib.md5(block[28:]).hexdigest(), md5)
            self.assertEqual(fields[7], (number + 1) * 100 // len(index))
        self.assertEqual(frame_fields(blocks[0][1])["seconds"], 1714557600)
        self.assertEqual((blocks[-1][0][2], blocks[-1][0][1]), (607, 0))

    def test_pulled_playback_reads_block_by_block(self):
        span = ("2024-05-01 11:00:00", "2024-05-01 11:00:01")
        self.assertEqual(self.play(610, span=span, record_type=2)[5], 0)
        self.assertTrue(self.replay.silent_for(SILENCE))
        numbers = []
        for _ in range(11):
            self.replay.send(611, bytes(128))
            fields, block = self.replay.message()
            self.assertEqual(fields[2], 611)
            numbers.append(frame_fields(block)["number"] if fields[5] == 0 else fields[5])
        self.assertEqual(numbers, list(range(10)) + [NO_RECORD])
        self.replay.send(611, bytes(127) + b"\1")
        self.sim.wait_for(dir="in", command=611, count=12)
        self.assertTrue(self.sim.call("log", match={"command": 611, "dir": "in"})[-1]["violations"])

    def test_recordings_of_a_day_with_gaps_and_a_clock_jump(self):
        items = [{"channel": 0, "stream": 1, "type": 1, "begin": "2024-05-02 08:00:00",
                  "source": {"pattern": {"count": 10, "rate": 5}},
                  "jumps": [{"at": 4, "ms": 5000}]},
                 {"channel": 0, "stream": 1, "type": 2, "begin": "2024-05-02 08:10:00",
                  "source": {"pattern": {"count": 3, "rate": 5}}}]
        self.sim.call("set_catalogue", items=items)
        self.assertEqual(self.sim.call("catalogue")[0]["jumps"], [{"at": 4, "ms": 5000}])
        span = ("2024-05-02 08:00:00", "2024-05-02 08:20:00")
        self.assertEqual(self.play(610, span=span, record_type=0xFFFF)[5], 0)
        stamps = []
        for _ in range(13):
            self.replay.send(611, bytes(128))
            stamps.append(frame_fields(self.replay.message()[1])["ms"])
        steps = [(b - a) % (1 << 32) for a, b in zip(stamps, stamps[1:])]
        # 200 ms apart, 5 s more at block 4, then the next recording 10 minutes on
        self.assertEqual(steps[:3], [200, 200, 200])
        self.assertEqual(steps[3], 5200)
        self.assertEqual((stamps[10] - stamps[0]) % (1 << 32), 600000)
        with self.assertRaises(Exception):
            self.sim.call("set_catalogue", items=[dict(items[0], jumps=[{"at": -1, "ms": 1}])])

    def test_seek_step_pause_speed_and_stop(self):
        self.play(610, span=("2024-05-01 11:00:00", "2024-05-01 11:29:59"), record_type=2)
        seek = struct.pack("<I", 0) + record_time("2024-05-01 11:00:01")
        self.replay.send(605, seek)
        self.assertEqual(self.replay.message()[0][2:6:3], (605, 0))
        self.replay.send(611, bytes(128))
        self.assertEqual(frame_fields(self.replay.message()[1])["number"], 5)
        self.replay.send(606, struct.pack("<II", 1, 1))
        self.assertEqual(self.replay.message()[0][5], 0)
        self.replay.send(611, bytes(128))
        self.assertEqual(frame_fields(self.replay.message()[1])["number"], 4)
        self.replay.send(602, struct.pack("<I", 1))
        self.replay.send(604, struct.pack("<i", -2))
        self.assertEqual([f[5] for f, _ in self.messages(self.replay, 2)], [0, 0])
        status = self.sim.call("streams")[0]
        self.assertEqual((status["paused"], status["speed"], status["mode"]), (True, 0.25, "pull"))
        self.replay.send(603)
        self.replay.send(602, struct.pack("<I", 0))
        self.assertEqual(self.replay.message()[0][5], NO_RECORD)
        self.assertEqual(self.sim.call("streams"), [])

    def test_pushed_playback_steps_and_pauses(self):
        self.play(601, span=("2024-05-01 11:00:00", "2024-05-01 11:29:59"), record_type=2,
                  notice=False)
        self.replay.send(606, struct.pack("<II", 1, 0))
        self.messages(self.replay, 1, command=606)
        self.replay.sock.settimeout(2)
        while not self.replay.silent_for(SILENCE):
            self.replay.message()
        sent = self.sim.call("streams")[0]["sent"]
        self.replay.send(606, struct.pack("<II", 1, 0))
        stepped = self.messages(self.replay, 2)
        self.assertEqual(sorted(f[2] for f, _ in stepped), [204, 606])
        self.assertTrue(self.replay.silent_for(SILENCE))
        self.assertEqual(self.sim.call("streams")[0]["sent"], sent + 1)
        self.replay.send(606, struct.pack("<II", 0, 0))
        self.messages(self.replay, 10 - sent - 1, command=204)
        self.replay.send(605, struct.pack("<I", 1) + record_time("2024-05-01 11:00:01"))
        self.assertEqual(self.sim.wait_for(dir="in", command=605)[0]["decoded"]["position"], 3)

    def test_completion_refusal_and_extras(self):
        self.assertEqual(self.play(610, refuse_ex=0x80008F0C)[2:6:3], (610, 0x80008F0C))
        self.assertEqual(self.play(601, completion=608, rate=0, extras=True, value=77,
                                   notice=False)[2:6:3], (608, 0))
        extras = self.messages(self.replay, 3)
        self.assertEqual([(f[2], f[7]) for f, _ in extras], [(201, 100), (205, 7), (204, 77)])
        self.replay.send(602, struct.pack("<I", 1))
        self.messages(self.replay, 1, command=608)
        self.assertEqual(self.play(610, span=("2024-05-03 00:00:00", "2024-05-03 01:00:00"))[5],
                         NO_RECORD)


if __name__ == "__main__":
    unittest.main()
