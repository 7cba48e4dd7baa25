#!/usr/bin/env python3
"""Self-tests of the simulator's UDP discovery peer, inside a private network namespace (fixed
ports, broadcast and multicast on loopback only). The test plays the library: its own request
builder and RC4, a listener on 0.0.0.0:60002 joined to the group, and a sender bound to
127.0.0.1:60002 that closes right after sending."""

import socket
import struct
import sys
import time
import unittest
from xml.etree import ElementTree

import loopnet

NAMESPACE_PROBLEM = loopnet.enter_private_network()

from test_devicesim import SimError, SimTestCase  # noqa: E402 (after the namespace is made)
from test_requests import rc4  # noqa: E402

GROUP = "239.255.255.239"
SEARCH_BODY = (b'<?xml version="1.0" encoding="UTF-8" standalone="yes" ?> '
               b'<MulticastRequestCommand DeviceType="0" />')
QUIET = 0.3


def request(command, body, encrypted=False, mac_tail=b"\0\0\0", session=b"1a2b",
            random_text=b"c3d4"):
    head = bytearray(108)
    head[0:2] = b"\xfe\x10"
    head[12] = 3 if encrypted else 2
    head[13:16] = mac_tail
    struct.pack_into(">III", head, 24, len(body) + 80, 0x11332244, command)
    head[36] = 1
    head[37:41] = rc4(b"QX_DEMO", random_text)
    head[68:72] = rc4(b"mv_finder_tok", session)
    head[100] = 1
    head[102] = 4
    struct.pack_into(">I", head, 104, len(body))
    return bytes(head) + (rc4(session, body) if encrypted else body)


def decode_answer(data):
    """(mode, session, body) of one answer message."""
    assert data[0:2] == b"\xff\x10", data[:2].hex()
    length_field, constant, command = struct.unpack_from(">III", data, 24)
    body_length = struct.unpack_from(">I", data, 104)[0]
    assert (constant, command, length_field) == (0x11332244, 23, body_length + 80)
    session = rc4(b"mv_finder_tok", data[68:68 + data[102]])
    body = data[108:108 + body_length]
    return data[12], session, rc4(session, body) if data[12] == 3 else body


@unittest.skipIf(NAMESPACE_PROBLEM, f"no private network namespace: {NAMESPACE_PROBLEM}")
class DiscoveryTestCase(SimTestCase):
    def setUp(self):
        super().setUp()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("0.0.0.0", 60002))
        self.listener.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                                 socket.inet_aton(GROUP) + socket.inet_aton("127.0.0.1"))
        self.listener.settimeout(2)

    def tearDown(self):
        self.listener.close()
        self.sim.call("discovery_stop")
        super().tearDown()

    def start(self, **fields):
        return self.sim.call("discovery_start", **fields)

    def send(self, datagram, destination=GROUP):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
            sender.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            sender.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
            sender.bind(("127.0.0.1", 60002))
            sender.sendto(datagram, (destination, 60005))

    def receive(self, count):
        return [self.listener.recvfrom(1 << 17) for _ in range(count)]

    def quiet(self):
        self.listener.settimeout(QUIET)
        try:
            self.listener.recvfrom(1 << 17)
        except socket.timeout:
            return True
        return False

    def attributes(self, data):
        mode, session, body = decode_answer(data)
        self.assertTrue(body.startswith(b'<?xml version="1.0" encoding="UTF-8"?>'), body)
        return mode, session, ElementTree.fromstring(body).attrib


class SearchTests(DiscoveryTestCase):
    def test_every_device_answers_a_search_with_every_attribute(self):
        self.start()
        for destination in (GROUP, "255.255.255.255"):
            self.send(request(24, SEARCH_BODY), destination)
            answers = [self.attributes(data) for data, _ in self.receive(2)]
            self.assertEqual(sorted(a["DeviceId"] for _, _, a in answers),
                             ["SIMDEV-00000000", "SIMDEV-00000001"])
            for mode, _, attributes in answers:
                self.assertEqual(mode, 2)
                self.assertEqual(len(attributes), 31)
                self.assertEqual(attributes["Port"], str(self.sim.port))
        record = self.sim.call("discovery_requests", command=24, count=2)[0]
        self.assertEqual(record["violations"], [])
        self.assertEqual((record["source"], record["session"], record["random"]),
                         ("127.0.0.1:60002", "1a2b", "c3d4"))

    def test_encrypted_search_gets_answers_under_their_own_session_strings(self):
        self.start()
        self.send(request(24, SEARCH_BODY, encrypted=True, session=b"beef"))
        sessions = set()
        for data, _ in self.receive(2):
            mode, session, attributes = self.attributes(data)
            self.assertEqual(mode, 3)
            sessions.add(session)
        self.assertNotIn(b"beef", sessions)
        self.assertEqual(self.sim.call("discovery_requests", command=24)[0]["body"],
                         SEARCH_BODY.decode())

    def test_broadcast_and_delayed_unicast_destinations(self):
        self.start(settings={"destination": "broadcast"})
        self.send(request(24, SEARCH_BODY))
        self.assertEqual(len(self.receive(2)), 2)
        self.sim.call("discovery_set", settings={"destination": "unicast"})
        sent = time.monotonic()
        self.send(request(24, SEARCH_BODY))
        (_, source), _ = self.receive(2)
        self.assertGreaterEqual(time.monotonic() - sent, 0.05)
        self.assertEqual(source[0], "127.0.0.1")

    def test_answers_together_split_and_from_another_address(self):
        self.start(settings={"pack": "together", "answer_from": "127.0.0.2"})
        self.send(request(24, SEARCH_BODY))
        (data, source), = self.receive(1)
        self.assertEqual(source[0], "127.0.0.2")
        first_length = 108 + struct.unpack_from(">I", data, 104)[0]
        self.attributes(data[:first_length])
        self.attributes(data[first_length:])
        self.sim.call("discovery_set", settings={"pack": "split"})
        self.send(request(24, SEARCH_BODY))
        halves = [data for data, _ in self.receive(4)]
        self.attributes(halves[0] + halves[1])

    def test_requests_that_break_the_head_are_logged_and_not_answered(self):
        self.start()
        good = request(24, SEARCH_BODY)
        cases = {"mark": (0, 0xFD), "zero byte": (5, 1), "mode": (12, 4), "byte 36": (36, 2),
                 "byte 100": (100, 0), "session length": (102, 5), "constant": (29, 0)}
        for name, (offset, value) in cases.items():
            with self.subTest(name):
                bad = bytearray(good)
                bad[offset] = value
                self.send(bytes(bad))
                self.assertTrue(self.quiet())
        self.send(request(24, SEARCH_BODY[:-1]))
        self.assertTrue(self.quiet())
        records = self.sim.call("discovery_requests", count=len(cases) + 1, timeout_ms=2000)
        self.assertEqual(len(records), len(cases) + 1)
        for record in records:
            self.assertTrue(record["violations"], record)

    def test_crafted_answer_is_cut_into_the_datagrams_asked_for(self):
        self.start()
        sizes = self.sim.call("discovery_answer", copies=2, cuts=[50, 400])["datagrams"]
        datagrams = [data for data, _ in self.receive(len(sizes))]
        self.assertEqual([len(d) for d in datagrams], sizes)
        self.assertEqual(sizes[:2], [50, 400])
        joined = b"".join(datagrams)
        self.attributes(joined[:len(joined) // 2])


class ConfigTests(DiscoveryTestCase):
    BODY = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n"
            "<eth mac='00:11:22:AA:BB:C1' ondhcp='0' ip='127.0.0.9' submask='255.255.0.0' "
            "gateway='127.0.0.1'>\n<dns ondhcp='0' dns1='127.0.0.7' dns2=''/>\n</eth>\n"
            "</root>\n").encode()

    def test_network_settings_are_checked_and_applied(self):
        self.start()
        for encrypted in (False, True):
            self.send(request(25, self.BODY, encrypted=encrypted, mac_tail=b"\xaa\xbb\xc1"))
        records = self.sim.call("discovery_requests", command=25, count=2, timeout_ms=2000)
        for record in records:
            self.assertEqual(record["violations"], [])
            self.assertEqual(record["decoded"]["ip"], "127.0.0.9")
            self.assertEqual(record["decoded"]["matched"], 1)
        device = self.sim.call("discovery_devices")[1]
        self.assertEqual((device["DeviceIp"], device["Submask"], device["DHCP1"], device["DNS2"]),
                         ("127.0.0.9", "255.255.0.0", 0, ""))

    def test_bodies_off_the_template_and_wrong_mac_bytes_are_violations(self):
        self.start()
        self.send(request(26, b"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n"
                              b"<reboot mac='00:11:22:aa:bb:c1'/>\n</root>\n",
                          mac_tail=b"\xaa\xbb\xc1"))
        self.send(request(27, b"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n"
                              b"<reset mac='00:11:22:AA:BB:C1' filter='' module='' reboot='1' />"
                              b"\n</root>\n", mac_tail=b"\xaa\xbb\xc0"))
        reboot, reset = self.sim.call("discovery_requests", count=2, timeout_ms=2000)
        self.assertIn("template", reboot["violations"][0])
        self.assertIn("bytes 13-15", reset["violations"][0])

    def test_a_second_start_is_refused(self):
        self.start()
        with self.assertRaises(SimError):
            self.start()


if __name__ == "__main__":
    unittest.main(verbosity=2 if "-v" in sys.argv else 1)
