#!/usr/bin/env python3
"""An independent reader of the control's .dat recording, written from the
format description alone: a 64-byte little-endian header ("VLAV", offsets of
the first frame and of the index, first and last video time stamps, first
video frame number, video and key-frame counts), chunks behind 12-byte heads
(marker 0x5F58F548, type, three zero bytes, data length) up to the first
frame, then 28-byte device frame headers (marker 0x727a) each followed by its
payload, and an optional index of 12-byte entries.

Prints one line per item (header, chunk, frame, index, end) and can write
the video and the audio payloads, in file order, to two files.

usage: dat_reader.py FILE [VIDEO_OUT AUDIO_OUT]
"""
import hashlib
import struct
import sys


def main():
    data = open(sys.argv[1], "rb").read()
    video_out = open(sys.argv[2], "wb") if len(sys.argv) > 3 else None
    audio_out = open(sys.argv[3], "wb") if len(sys.argv) > 3 else None
    if len(data) < 64 or data[:4] != b"VLAV":
        print("bad header")
        return 1
    (tick, created, first, index, first_ms, last_ms, first_number, videos,
     keys) = struct.unpack_from("<Id7I", data, 20)
    print(f"header first_frame={first} index_offset={index} first_video_ms={first_ms} "
          f"last_video_ms={last_ms} first_video_number={first_number} "
          f"video_frames={videos} key_frames={keys} created={created:.6f}")
    at = 64
    while at < first:
        marker, kind, length = struct.unpack_from("<IB3xI", data, at)
        if marker != 0x5F58F548:
            print(f"bad chunk at={at}")
            return 1
        body = data[at + 12:at + 12 + length]
        if kind == 1:
            text = body[:64].split(b"\0")[0].decode("utf-8", "replace")
            print(f"chunk type=1 length={length} text={text} kind={body[64]} sub={body[65]}")
        elif kind == 2:
            value16, value8, n = struct.unpack_from("<HBxI", body, 0)
            extra = body[8:8 + n]
            print(f"chunk type=2 length={length} value16={value16} value8={value8} n={n} "
                  f"md5={hashlib.md5(extra).hexdigest()}")
        else:
            print(f"chunk type={kind} length={length}")
        at += 12 + length
    end = index if index else len(data)
    at = first
    reason = "end"
    while at < end:
        if at + 28 > end:
            reason = "short header"
            break
        (marker, kind, number, ms, seconds, codec, width, height, rate,
         length) = struct.unpack_from("<HBxIIIBxHHBxI", data, at)
        if marker != 0x727A:
            reason = "bad marker"
            break
        if at + 28 + length > end:
            reason = "short payload"
            break
        payload = data[at + 28:at + 28 + length]
        kind &= 0x7F
        print(f"frame offset={at} type={kind} codec={codec} number={number} ms={ms} "
              f"length={length}")
        out = audio_out if kind == 0 else video_out if kind < 8 else None
        if out:
            out.write(payload)
        at += 28 + length
    print(f"frames end={reason}")
    if index:
        for at in range(index, len(data) - 11, 12):
            ms, offset, number = struct.unpack_from("<III", data, at)
            if ms or offset or number:
                print(f"index ms={ms} offset={offset} number={number}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
