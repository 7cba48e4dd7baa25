#!/usr/bin/env python3
"""scripts/make-recording as a user meets it: a raw H.264 or H.265 stream
becomes a framed recording of all its pictures; anything else (a video in a
container, a file of no video, no file) is refused with a message that says
what it takes, a non-zero status and no file written.
"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "make-recording")
FIXTURES = os.path.join(ROOT, "tests", "fixtures", "player")
HEAD = 40
GUARD = 120  # seconds, the bound of every command


def run(command):
    return subprocess.run(command, capture_output=True, text=True, timeout=GUARD)


def heads(path):
    """(key flag, codec code) of each frame of a framed recording, read by its lengths."""
    with open(path, "rb") as file:
        data = file.read()
    frames, offset = [], 0
    while offset < len(data):
        head = data[offset:offset + HEAD]
        if len(head) < HEAD or head[:10] != b"hhhhhzorat":
            raise AssertionError("no frame head at %d" % offset)
        length = struct.unpack_from(">I", head, 22)[0]
        frames.append((head[28], head[33]))
        offset += HEAD + length
    return frames


class MakeRecording(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="lumo-")
        self.addCleanup(self.folder.cleanup)

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def make(self, name, command):
        """A file ffmpeg makes of the H.264 fixture."""
        made = run(["ffmpeg", "-v", "error", "-y", "-i", os.path.join(FIXTURES, "video.h264"),
                    *command, self.path(name)])
        self.assertEqual(made.returncode, 0, made.stderr)
        return self.path(name)

    def test_a_raw_stream_becomes_a_recording_of_all_its_pictures(self):
        for name, codec in (("video.h264", 1), ("video.h265", 8)):
            with self.subTest(name):
                target = self.path(name + ".bin")
                done = run([SCRIPT, os.path.join(FIXTURES, name), target])
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, "make-recording: %s, 30 pictures\n" % target)
                frames = heads(target)
                self.assertEqual(len(frames), 30)
                self.assertEqual(frames[0], (1, codec))
                self.assertEqual({frame[1] for frame in frames}, {codec})

    def test_anything_else_is_refused_with_what_it_takes(self):
        with open(self.path("notes.txt"), "w", encoding="utf-8") as file:
            file.write("not a video\n" * 10)
        open(self.path("empty.h264"), "wb").close()
        cases = [
            ("an MP4 file", self.make("movie.mp4", ["-c", "copy"]), "mov,mp4"),
            ("a Matroska file", self.make("movie.mkv", ["-c", "copy"]), "matroska"),
            ("an MPEG-TS file", self.make("movie.ts", ["-c", "copy"]), "mpegts"),
            ("an MPEG-4 Part 2 stream", self.make("movie.m4v", ["-c:v", "mpeg4"]), "m4v"),
            ("a text file", self.path("notes.txt"), "notes.txt"),
            ("an empty file", self.path("empty.h264"), "empty.h264"),
            ("no file", self.path("missing.h264"), "missing.h264"),
        ]
        for what, source, named in cases:
            with self.subTest(what):
                target = self.path("out.bin")
                done = run([SCRIPT, source, target])
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertEqual(done.stdout, "")
                self.assertTrue(done.stderr.startswith("make-recording: "), done.stderr)
                self.assertIn(named, done.stderr)
                self.assertIn("it takes a stream in Annex B form", done.stderr)
                self.assertFalse(os.path.exists(target))


if __name__ == "__main__":
    unittest.main()
