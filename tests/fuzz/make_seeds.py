#!/usr/bin/env python3
"""Makes the seed inputs of a fuzz target from the committed fixtures, in the
input format its source file describes, into a folder (emptied first).

usage: make_seeds.py --source REPO --target NAME --out FOLDER

Seeds are small: a few frames of each fixture stream. A target without seeds
here starts from its committed corpus (tests/fuzz/corpus/NAME) alone. The
MPEG-TS seeds are made with ffmpeg from the player fixtures.
"""

import argparse
import base64
import json
import os
import re
import shutil
import struct
import subprocess
import tempfile

SOURCE = "."


def fixture(*parts):
    with open(os.path.join(SOURCE, "tests", "fixtures", *parts), "rb") as f:
        return f.read()


def netsdk_frames(name, count):
    """The first frames of a network fixture stream (its index gives their sizes)."""
    media = json.loads(fixture("netsdk", "media.json"))[name]
    data = fixture("netsdk", media["file"])
    frames = []
    at = 0
    for line in fixture("netsdk", media["index"]).decode().splitlines()[:count]:
        size, key = (int(v) for v in line.split()[:2])
        frames.append((data[at:at + size], key == 1))
        at += size
    return media, frames


def device_block(media, payload, key, number, codec=None):
    """A device frame block: the 28-byte header and the payload."""
    if media["kind"] == "audio":
        kind, fmt, size, rate = 0, media["channels"] | media["bits"] << 8, media["sample_rate"], 0
    else:
        kind, fmt, size, rate = (1 if key else 3), media["width"], media["height"], media["rate"]
    header = struct.pack("<HBBIIIBBHHBBI", 0x727A, kind, 0, number, number * 40, 1700000000,
                         codec or media["codec"], 0, fmt, size, rate, 0, len(payload))
    return header + payload


def rc4(key, data):
    state = list(range(256))
    j = 0
    for i in range(256):
        j = (j + state[i] + key[i % len(key)]) % 256
        state[i], state[j] = state[j], state[i]
    out = bytearray()
    i = j = 0
    for byte in data:
        i = (i + 1) % 256
        j = (j + state[i]) % 256
        state[i], state[j] = state[j], state[i]
        out.append(byte ^ state[(state[i] + state[j]) % 256])
    return bytes(out)


# ---- network library: the scripted device -----------------------------------

class Script:
    """An input of netsdk_device (tests/fuzz/scripted_device.h, netsdk_device.cc)."""

    def __init__(self, masked=False):
        self.data = bytearray([1 if masked else 0])

    def u8(self, v):
        self.data += struct.pack("<B", v)

    def u32(self, v):
        self.data += struct.pack("<I", v)

    def connect(self, capacity=0):
        self.u8(capacity)

    def turn(self, messages, close=False, read_size=0):
        assert len(messages) <= 7
        self.u8(len(messages) | (8 if close else 0) | read_size << 4)
        for m in messages:
            self.data += m

    def op(self, code, which=0, a=0, b=0, c=0, value=0):
        self.data += struct.pack("<BBBBBI", code, which, a, b, c, value)

    def unasked(self, channel, messages, read_size=0):
        self.u8(0)
        self.u32(channel)
        self.turn(messages, read_size=read_size)


def message(command=0, payload=b"", flags=0, result=0, value=0):
    if len(payload) > 0xFFFF:
        return struct.pack("<BHBIII", 2, command, flags, result, value, len(payload)) + payload
    return struct.pack("<BHBIIH", 0, command, flags, result, value, len(payload)) + payload


def raw(data):
    return struct.pack("<BH", 1, len(data)) + data


def device_info(version):
    return (bytes(60) + b"IPC0123456789AB\0" + version.encode().ljust(212, b"\0")
            + struct.pack("<I", 0x1234))


def logged_in(version="V1.0.4.3-build:20250717000000", masked=False, capacity=0, read_size=0):
    s = Script(masked)
    s.connect(capacity)
    s.turn([message(101, device_info(version))], read_size=read_size)
    return s


def netsdk_device():
    seeds = {}
    media, frames = netsdk_frames("h264_cif", 12)
    blocks = [device_block(media, f, k, i) for i, (f, k) in enumerate(frames)]

    # Live preview: the open reply and the first frames in one turn, then more unasked.
    for name, capacity, read_size in (("preview", 0, 0), ("preview-small-buffer", 5, 4),
                                      ("preview-header-buffer", 3, 12)):
        s = logged_in(capacity=capacity, read_size=read_size)
        s.op(3, which=0)
        s.connect(capacity)
        s.turn([message(102)] + [message(200, b) for b in blocks[:4]], read_size=read_size)
        s.unasked(1, [message(200, b) for b in blocks[4:10]], read_size=read_size)
        s.op(6, which=0, b=1, c=1)
        s.u8(0)
        s.op(6, which=1)
        seeds[name] = bytes(s.data)

    # H.265 and MJPEG previews, the device closing the connection after a frame.
    for name in ("h265_cif", "mjpeg_qcif"):
        media2, frames2 = netsdk_frames(name, 3)
        s = logged_in()
        s.op(3, which=0x10, a=1, b=1)
        s.connect()
        s.turn([message(102)] + [message(200, device_block(media2, f, k, i))
                                 for i, (f, k) in enumerate(frames2)], close=True)
        seeds["preview-" + name] = bytes(s.data)

    # Replay: open, a record search answered in two parts, play, frames, a frame read.
    item = struct.pack("<BBHIBBHBBBBIBBBBI", 0, 0, 1, 7, 0, 0, 0, 125, 1, 2, 0, 3600,
                       125, 1, 2, 0, 7200)
    last = item[:8] + b"\x01" + item[9:]
    s = logged_in()
    s.op(4, which=0)
    s.connect()
    s.turn([message(106, bytes(28))])
    s.op(4, which=8, a=0, value=0x0A0000)
    s.turn([message(600, item * 2), message(600, last)])
    s.op(4, which=9, a=0)
    s.turn([message(609, item), message(609, last)])
    s.op(4, which=2, a=0)
    s.turn([message(601)] + [message(204, b, value=i) for i, b in enumerate(blocks[:3])])
    s.unasked(1, [message(201, b"notice"), message(205, blocks[3]), message(607)])
    s.op(4, which=7, a=0)
    s.turn([message(611, blocks[4])])
    s.op(4, which=4, a=0, b=1, c=2)
    s.turn([message(602)])
    s.turn([message(608)])
    seeds["replay"] = bytes(s.data)

    # Answers in pieces: a download in two pieces, a text command in one.
    text = b"eth0: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1500\n" * 20
    head = lambda total, end: struct.pack("<II", total, end) + bytes(24)
    s = logged_in()
    s.op(2, which=0)
    s.turn([message(727, head(len(text), 0) + text[:500]),
            message(727, head(len(text), 1) + text[500:])])
    s.op(2, which=1)
    s.turn([message(728, head(len(text), 1) + text)])
    s.op(2, which=2, a=1, b=2, c=3)
    s.turn([message(730, head(64, 1) + bytes(range(64)))])
    seeds["pieces"] = bytes(s.data)

    # Pushes on the session's connection.
    alarm = bytes(8) + bytes([3, 0, 0, 0]) + struct.pack("<H", 1) + bytes(2) + b"\x01" + bytes(23)
    s = logged_in()
    s.unasked(0, [message(401, alarm), message(415, bytes(40) + b"report tail"),
                  message(417, b"<push>data</push>"), message(501, bytes(40) + b"module"),
                  message(503, bytes(40) + b"query"), message(402, struct.pack("<I", 50)),
                  message(403, struct.pack("<I", 0))])
    s.unasked(0, [message(714, struct.pack("<I", 0x00020001)), message(400), message(199)])
    seeds["pushes"] = bytes(s.data)

    # Configuration and session requests, with a session-encrypted device.
    video_config = bytes(range(256)) + bytes(144)
    s = logged_in(version="V1.0.5.0-build:20260101000000")
    s.op(1, which=0, a=3, value=400)
    s.turn([message(404, video_config)])
    s.op(1, which=4)
    s.turn([message(717, b"calibration" * 10)])
    s.op(1, which=5, value=1024)
    s.turn([message(718, struct.pack("<I", 8) + bytes(8) + struct.pack("<I", 4) + bytes(4))])
    s.op(1, which=1, value=16)
    s.data += struct.pack("<H", 4) + b"caps"
    s.turn([message(408, b"<caps/>", flags=1)])
    s.op(1, which=7, value=64)
    s.turn([message(409, bytes(52))])
    s.turn([message(413, bytes(16))])
    s.op(7, which=1, a=1)
    s.turn([message(304)])
    s.turn([message(731)])
    s.op(1, which=9)
    s.turn([message(711, b"log line\n" * 8)])
    seeds["requests"] = bytes(s.data)

    # Talk, serial and snapshot channels with their data.
    s = logged_in(masked=True)
    s.op(3, which=1)
    s.connect()
    s.turn([message(103), message(202, bytes(160))])
    s.data += struct.pack("<H", 4) + b"talk"
    s.turn([])  # the device says nothing to the talk data
    s.op(3, which=2, a=1)
    s.connect()
    s.turn([message(105), message(203, b"serial bytes")])
    s.data += struct.pack("<H", 2) + b"at"
    s.turn([message(203, b"OK")])
    s.op(3, which=3)
    s.connect()
    s.turn([message(104)])
    s.turn([message(201, b"\x01\x02\x03\x00" + fixture("netsdk", "snapshot.jpg")[:2000])])
    seeds["channels"] = bytes(s.data)

    # Framing: two messages in one raw run, then a message cut by the reads.
    s = logged_in(capacity=4)
    both = (struct.pack("<IIHBBIII", 0x8877, 4, 401, 0, 0, 0, 0, 0) + b"abcd"
            + struct.pack("<IIHBBIII", 0x8877, 0, 400, 0, 0, 0, 0, 0))
    s.unasked(0, [raw(both), message(417, bytes(300))], read_size=3)
    seeds["framing"] = bytes(s.data)
    return seeds


# ---- discovery ---------------------------------------------------------------

ANSWER = ('<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>'
          '<MulticastResponseCommand DeviceId="IPC0123456789AB" DeviceName="Camera" '
          'SN="SN0001" SoftwareVer="V1.0.4.3-build:20250717000000" MachineType="IPC" '
          'HttpPort="80" DeviceType="1" Port="6000" UpdatePort="6001" DeviceIp="192.168.1.64" '
          'Gateway="192.168.1.1" Submask="255.255.255.0" DNS1="8.8.8.8" DNS2="1.1.1.1" '
          'DHCP1="0" DHCP2="1" MacAddress="00:11:22:33:44:55" '
          'OriginMacAddress="00:11:22:33:44:56" FactoryFlag="0" AllSubNetOnvif="1" '
          'MachineInfo="info" RunningTime="3600" AFVer="1.2" ExternalType="0" '
          'PtzTypeName="none" FaceType="0" ChannelNum="1" InnerVideoIn="1" IsStitchMode="0" '
          'Nic="1" WifiMac="00:11:22:33:44:57" />').encode()


def discovery_message(body, encrypted, session=b"1a2b"):
    head = bytearray(108)
    head[0] = 0xFF
    head[1] = 0x10
    head[12] = 3 if encrypted else 2
    struct.pack_into(">III", head, 24, len(body) + 80, 0x11332244, 23)
    head[36] = 1
    head[37:41] = rc4(b"QX_DEMO", b"0f0f")
    head[68:68 + len(session)] = rc4(b"mv_finder_tok", session)
    head[100] = 1
    head[102] = len(session)
    struct.pack_into(">I", head, 104, len(body))
    return bytes(head) + (rc4(session, body) if encrypted else body)


def discovery_datagrams():
    plain = discovery_message(ANSWER, False)
    secret = discovery_message(ANSWER, True)
    cut = lambda pieces: bytes([len(pieces)]) + b"".join(
        struct.pack("<BH", source, n) for source, n in pieces)
    return {
        "plain": cut([]) + plain,
        "encrypted": cut([]) + secret,
        "split": cut([(0, 60), (1, 100)]) + plain + secret,
        "two-in-one": cut([]) + plain + plain,
        "interleaved": cut([(0, 80), (1, 80), (0, len(plain) - 80)]) + plain + secret,
    }


def discovery_answer_body():
    short = b'<MulticastResponseCommand MacAddress="0:1:2:3:4:5" DeviceIp="10.0.0.2"/>'
    return {"plain": b"\x00" + ANSWER, "encrypted": b"\x01" + ANSWER,
            "split": b"\x03" + struct.pack("<H", 150) + ANSWER, "short": b"\x00" + short}


def util_xml():
    return {
        "answer": b"\x00" + ANSWER,
        "reply": b"\x01<Reply result='0'><Item id='1' name='a'/><Item id='2'>text</Item></Reply>",
        "legacy": b"\x02<?xml version='1.0' encoding='GB2312'?><root a='\xc4\xe3'/>",
        "two-roots": b"\x00<a/><b/>",
        "nested": b"\x00" + b"<n>" * 40 + b"</n>" * 40,
    }


# ---- player library and H.265 decoder ------------------------------------------

def player_input():
    seeds = {}
    kinds = {"h264_cif": (1, 3), "h265_cif": (6, 0), "mjpeg_qcif": (2, 0)}
    for name, (codec, count) in kinds.items():
        media, frames = netsdk_frames(name, 1 + count)
        for i, (frame, key) in enumerate(frames):
            kind = (1 if key else 2) | codec << 2
            seeds["%s-%d" % (name, i)] = (struct.pack("<BHHB", kind, media["width"],
                                                      media["height"], media["rate"]) + frame)
    for name in ("alaw", "ulaw", "aac_mono"):
        media, frames = netsdk_frames(name, 2)
        fmt = media["channels"] | media["bits"] << 8
        seeds[name] = (struct.pack("<BHHB", 0 | media["codec"] << 2, fmt, media["sample_rate"], 0)
                       + frames[0][0] + frames[1][0])
    media, frames = netsdk_frames("h264_cif", 1)
    seeds["raw-block"] = b"\x80" + device_block(media, frames[0][0], True, 1)
    seeds["motion"] = struct.pack("<BHHB", 3 | 1 << 2, 22, 18, 0) + bytes(range(256)) + bytes(140)
    return seeds


def ffmpeg(args, out):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + args + [out], check=True)


def ts_files():
    player = os.path.join(SOURCE, "tests", "fixtures", "player")
    audio = os.path.join(SOURCE, "tests", "fixtures", "netsdk", "aac_mono.aac")
    files = {}
    with tempfile.TemporaryDirectory() as tmp:
        for name, args in (
                ("h264", ["-framerate", "25", "-i", os.path.join(player, "video.h264"),
                          "-c", "copy", "-f", "mpegts"]),
                ("h265", ["-framerate", "25", "-i", os.path.join(player, "video.h265"),
                          "-c", "copy", "-f", "mpegts"]),
                ("h264-aac", ["-framerate", "25", "-i", os.path.join(player, "video.h264"),
                              "-i", audio, "-map", "0:v", "-map", "1:a", "-c", "copy",
                              "-shortest", "-f", "mpegts"])):
            out = os.path.join(tmp, name + ".ts")
            ffmpeg(args, out)
            with open(out, "rb") as f:
                files[name] = f.read()[:188 * 400]
    return files


def own_format():
    """The player's own framed stream: 40-byte big-endian heads and payloads."""
    media, frames = netsdk_frames("h264_cif", 8)
    _, audio = netsdk_frames("alaw", 8)
    out = b""
    for i, ((frame, key), (sound, _)) in enumerate(zip(frames, audio)):
        micros = 1000000 + i * 40000
        for payload, ftype, mtype, codec, rate in ((frame, 1 if key else 2, 1, 1, 25),
                                                   (sound, 0, 2, 102, 8)):
            out += (b"hhhhhzorat" + struct.pack(">IIIiHBBBBBBBBHH", 100 + i, micros >> 32,
                                                micros & 0xFFFFFFFF, len(payload), 0, ftype, 0,
                                                0, 0, mtype, codec, rate, 0, 0, 0) + payload)
    return out


def player_file_reader():
    seeds = {"ts-" + name: bytes([window << 1]) + data
             for window, (name, data) in enumerate(ts_files().items())}
    seeds["own"] = b"\x01" + own_format()
    seeds["own-small-window"] = b"\x03" + own_format()
    return seeds


def player_ts_demux():
    return {name + "-" + str(window): bytes([window]) + data[:188 * 200]
            for name, data in ts_files().items() for window in (2, 5)}


def hevc_streams(subfolder=""):
    folder = os.path.join(SOURCE, "tests", "fixtures", "hevc", subfolder)
    for name in sorted(os.listdir(folder)):
        if name.endswith(".265"):
            with open(os.path.join(folder, name), "rb") as f:
                yield name[:-4], f.read()


def hevc_decode():
    seeds = {}
    for name, stream in hevc_streams():
        if len(stream) <= 16384:
            seeds[name] = stream  # a fixture is an input as it is (its first byte is 0)
    name, stream = next(iter(sorted((len(s), n, s) for n, s in hevc_streams())))[1:]
    seeds[name + "-cut"] = bytes([3]) + struct.pack("<HHH", 1, 100, 7) + stream
    seeds[name + "-threads"] = bytes([0x10]) + stream
    # Two-layer streams, decoded with the second layer, single and multi-threaded.
    for name, stream in hevc_streams("layers"):
        seeds[name] = bytes([0x40]) + stream
        seeds[name + "-threads"] = bytes([0x50]) + stream
    return seeds


def hevc_units(stream):
    """The NAL units of an Annex B stream, each with its start code."""
    starts = [m.start() for m in re.finditer(b"\x00\x00\x01", stream)]
    starts = [i - 1 if i > 0 and stream[i - 1] == 0 else i for i in starts]
    return [stream[a:b] for a, b in zip(starts, starts[1:] + [len(stream)])]


def hevc_unit_type(unit):
    return (unit[3 if unit[2] == 1 else 4] >> 1) & 63


def hevc_naming_pps(unit, pps_id):
    """A slice segment unit whose header names another PPS, the bits after the id moved along."""
    at = 3 if unit[2] == 1 else 4
    rbsp = re.sub(b"\x00\x00\x03", b"\x00\x00", unit[at + 2:])
    bits = "".join(format(b, "08b") for b in rbsp).rstrip("0")[:-1]  # up to the stop bit
    pos = 2 if 16 <= hevc_unit_type(unit) <= 23 else 1
    zeros = len(bits[pos:]) - len(bits[pos:].lstrip("0"))
    code = format(pps_id + 1, "b")
    bits = bits[:pos] + "0" * (len(code) - 1) + code + bits[pos + 2 * zeros + 1:] + "1"
    bits += "0" * (-len(bits) % 8)
    payload = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    escaped = re.sub(b"\x00\x00(?=[\x00-\x03])", b"\x00\x00\x03", payload)
    return unit[:at + 2] + escaped


def hevc_workers():
    seeds = {name: stream for name, stream in hevc_streams() if len(stream) <= 16384}
    odd = dict(hevc_streams())["p8_ctu16_odd"]
    # Cut inside a picture: its last slice mostly runs out of end_of_slice_segment_flag.
    for cut in (200, 700, 1500):
        seeds["p8_ctu16_odd-%d" % cut] = b"\x00" + odd[:cut]
    units = hevc_units(odd)
    # A picture refused at its header right after each picture, its successor parsed while
    # the picture before is in flight.
    refused = []
    for unit in units:
        refused.append(unit)
        if hevc_unit_type(unit) < 16:
            refused.append(hevc_naming_pps(unit, 7))
    seeds["p8_ctu16_odd-refused-headers"] = b"".join(refused)
    # Every picture hash twice, the first one wrong.
    hashes = []
    for unit in units:
        if hevc_unit_type(unit) in (39, 40):
            hashes.append(unit[:-2] + bytes([0xFE if unit[-2] == 0xFF else 0xFF]) + unit[-1:])
        hashes.append(unit)
    seeds["p8_ctu16_odd-hashes-twice"] = b"".join(hashes)
    for name, stream in hevc_streams("layers"):
        seeds[name] = bytes([0x40]) + stream
        seeds[name + "-cut"] = bytes([0x40]) + stream[:1146]
    return seeds


def hevc_parameter_sets():
    seeds = {}
    streams = [(n, s, b"") for n, s in hevc_streams()]
    # The two-layer sets parsed as a decoder for two layers does (the first byte's bit 0).
    streams += [(n, s, b"\x01") for n, s in hevc_streams("layers")]
    for name, stream, head in streams:
        units = stream.split(b"\x00\x00\x01")
        kept = [u for u in units if u and 32 <= (u[0] >> 1) & 0x3F <= 40]
        sets = b"".join(b"\x00\x00\x00\x01" + u.rstrip(b"\x00") for u in kept)
        seeds[name] = head + sets[:4096]
    return seeds


def audio_decode():
    def frames(codec_index, pieces, flags=0):
        return bytes([codec_index]) + b"".join(
            struct.pack("<BH", flags, len(p)) + p for p in pieces)

    seeds = {}
    _, aac = netsdk_frames("aac_mono", 6)
    seeds["aac"] = frames(0, [f for f, _ in aac])
    seeds["aac-small-output"] = frames(0, [f for f, _ in aac], flags=2)
    stereo = fixture("audio", "stereo44k.aac")[:3000]
    seeds["aac-stereo"] = frames(0, [stereo])
    _, alaw = netsdk_frames("alaw", 3)
    seeds["alaw"] = frames(2, [f for f, _ in alaw])
    _, ulaw = netsdk_frames("ulaw", 3)
    seeds["ulaw"] = frames(3, [f for f, _ in ulaw])
    g7231 = fixture("audio", "speech8k.g7231")
    seeds["g7231"] = frames(4, [g7231[:240], g7231[240:480]])
    seeds["pcm"] = frames(5, [bytes(range(256)) * 2])
    # AMR-NB storage-format frames of every mode: a table-of-contents byte and the bits.
    sizes = {0: 13, 1: 14, 2: 16, 3: 18, 4: 20, 5: 21, 6: 27, 7: 32, 8: 6, 15: 1}
    amr = [bytes([mode << 3 | 4]) + bytes((mode * 37 + i * 11) & 0xFF for i in range(size - 1))
           for mode, size in sizes.items()]
    seeds["amr"] = frames(1, amr)
    seeds["amr-joined"] = frames(1, [b"".join(amr)])
    return seeds


# ---- player control ------------------------------------------------------------

def dat_file(with_index=True, extra=True):
    media, frames = netsdk_frames("h264_cif", 6)
    _, audio = netsdk_frames("alaw", 6)
    amedia = json.loads(fixture("netsdk", "media.json"))["alaw"]
    chunk = lambda kind, body: struct.pack("<IB3xI", 0x5F58F548, kind, len(body)) + body
    chunks = chunk(1, b"H264 CIF".ljust(64, b"\0") + bytes([1, 2, 0, 0]))
    if extra:
        chunks += chunk(2, struct.pack("<HBxI", 7, 1, 16) + bytes(range(16)))
    first = 64 + len(chunks)
    body = b""
    index = b""
    for i, ((frame, key), (sound, _)) in enumerate(zip(frames, audio)):
        if key:
            index += struct.pack("<III", i * 40, first + len(body), i)
        body += device_block(media, frame, key, i)
        body += device_block(amedia, sound, False, i)
    index_offset = first + len(body) if with_index else 0
    header = b"VLAV" + bytes(16) + struct.pack("<Id7I", 0, 45000.5, first, index_offset, 0, 200,
                                                0, 6, 1)
    return header.ljust(64, b"\0") + chunks + body + (index if with_index else b"")


def control_dat_reader():
    return {"indexed": dat_file(), "scanned": dat_file(with_index=False),
            "no-extra": dat_file(extra=False)}


def control_recorder():
    sized = lambda blocks: b"".join(struct.pack("<H", len(b)) + b for b in blocks)
    seeds = {}
    video, frames = netsdk_frames("h264_cif", 6)
    alaw, sounds = netsdk_frames("alaw", 6)
    aac, aacs = netsdk_frames("aac_mono", 6)
    h264 = [device_block(video, f, k, i) for i, (f, k) in enumerate(frames)]
    for name, media, audio in (("alaw", alaw, sounds), ("aac", aac, aacs)):
        blocks = []
        for i, block in enumerate(h264):
            blocks += [block, device_block(media, audio[i][0], False, i)]
        seeds["mp4-h264-" + name] = b"\x00" + sized(blocks)
        seeds["avi-h264-" + name] = b"\x01" + sized(blocks)
    h265, frames = netsdk_frames("h265_cif", 3)
    seeds["mp4-h265"] = b"\x00" + sized(device_block(h265, f, k, i)
                                         for i, (f, k) in enumerate(frames))
    sets = frames[0][0][:200]
    seeds["mp4-media-info"] = b"\x02" + struct.pack("<H", len(sets)) + sets + sized(h264[1:3])
    mjpeg, frames = netsdk_frames("mjpeg_qcif", 2)
    seeds["avi-mjpeg"] = b"\x01" + sized(device_block(mjpeg, f, k, i)
                                         for i, (f, k) in enumerate(frames))
    return seeds


def control_rules():
    lines = (b"<root><line id='0' double_direct='2' forbidden_direct='1'><start_point x='10' "
             b"y='20'/><end_point x='80' y='70'/></line><line id='3' double_direct='0' "
             b"forbidden_direct='0'><start_point x='5' y='5'/><end_point x='5' y='95'/></line>"
             b"</root>")
    polygons = (b"<root><polygon><area><point x='10' y='10' /><point x='90' y='10' />"
                b"<point x='50' y='90' /></area><area><point x='0' y='0' /><point x='100' "
                b"y='0' /><point x='100' y='100' /><point x='0' y='100' /></area></polygon></root>")
    older = b"<root><polygon><point x='1' y='1'/><point x='50' y='2'/><point x='3' y='60'/>" \
            b"</polygon></root>"
    return {"lines": b"\x00" + lines, "polygons": b"\x01" + polygons, "older": b"\x01" + older}


def control_motion_grid():
    text = ("FF00" * 198).encode()
    media = {"kind": "video", "width": 22, "height": 18, "rate": 0, "codec": 1}
    motion = device_block(media, bytes(i % 101 for i in range(396)), False, 1)
    motion = motion[:2] + b"\x08" + motion[3:]
    return {"grid": struct.pack("<H", len(text)) + text + motion,
            "lower": struct.pack("<H", 10) + b"0a1B2c3D4e" + motion[:100]}


def control_device_data():
    seeds = {}
    osd = bytearray(412)
    for i in range(5):
        osd[i * 32] = 1
        struct.pack_into("<HH", osd, i * 32 + 8, 10 * i, 200 - 30 * i)
    seeds["osd"] = b"\x02" + bytes(osd)
    seeds["media-info"] = b"\x00" + struct.pack("<I", 8) + bytes(8) + struct.pack("<I", 4) + bytes(4)
    seeds["video-config"] = b"\x04" + bytes(range(256)) + bytes(144)
    for name in ("h264_cif", "h265_cif", "aac_mono"):
        media, frames = netsdk_frames(name, 1)
        seeds["block-" + name] = b"\x01" + device_block(media, frames[0][0], frames[0][1], 1)
    return seeds


def control_page_text():
    auth = base64.b64encode(b"x:admin:secret:with:colons")
    return {
        "address": b"\x00" + " [::1] \r".encode("utf-16-le"),
        "auth": b"\x01" + auth,
        "folder": b"\x02/home/user/videos/  ",
        "file-name": b"\x02../192.168.1.10:80\\x",
        "base64": b"\x03" + auth,
    }


def host_messages():
    """The messages of the host's command table test."""
    with open(os.path.join(SOURCE, "tests", "host", "command_table_test.cc")) as f:
        return [m.encode() for m in re.findall(r'\{"(<[^"]*/>)"', f.read())]


def host_command():
    """Each message of the host's command table test, the stand-in control
    answering a number, then a text that needs escaping; all of them in one
    session without an item."""
    messages = host_messages()
    text = "a&b<c'd\u00e9".encode("utf-16-le")
    answers = [bytes([1]) + struct.pack("<i", 7), bytes([2, len(text) // 2]) + text]
    seeds = {}
    for i, message in enumerate(messages):
        script = answers[i % 2]
        seeds["message-%02d" % i] = b"\x00" + struct.pack("<H", len(script)) + script + message
    seeds["itemless"] = b"\x01\x00\x00" + b"\x00".join(messages)
    return seeds


def host_tcp_framer():
    """The command table's messages as one TCP stream, cut every 7 bytes; and
    commands with a declaration, a comment, CDATA, nesting, a terminator and
    an unfinished command."""
    stream = b"\r\n".join(host_messages())
    cuts = list(range(7, min(len(stream), 7 * 255), 7))[:255]
    mixed = (b"<?xml version='1.0'?><!-- a > b --><Login serverip='a>b'><x><![CDATA[</Login>]]>"
             b"</x></Login>junk<hide/>\0<show <StopPreview />")
    return {
        "table": bytes([len(cuts)]) + b"".join(struct.pack("<H", c) for c in cuts) + stream,
        "markup": bytes([3]) + struct.pack("<HHH", 5, 40, 90) + mixed,
    }


MAKERS = {f.__name__: f for f in (
    netsdk_device, discovery_datagrams, discovery_answer_body, util_xml, player_input,
    player_file_reader, player_ts_demux, hevc_decode, hevc_workers, hevc_parameter_sets,
    audio_decode,
    control_dat_reader, control_recorder, control_rules, control_motion_grid, control_device_data,
    control_page_text, host_command, host_tcp_framer)}


def main():
    global SOURCE
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--target", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    SOURCE = args.source
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    maker = MAKERS.get(args.target)
    if not maker:
        return 0
    for name, data in maker().items():
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
