"""Sends a programme of frame blocks on one connection, paced like a device.

Pacing: by the blocks' own time stamps (rate None), at a fixed number of blocks a second, or
as fast as possible (rate 0); a speed factor divides the intervals. The position can be
paused, moved (seek), stepped one block at a time, or read block by block without the
thread (pull mode: next_entry). At the end of the programme the stream either goes on with
the next round of a looped stream (looping.Rounds) or calls on_end once and waits.

Threading: one thread per streamer sends; control methods may be called from any thread
and wake it. Sends go through the connection's writer (which keeps messages whole); a send
that fails (the connection ended, the peer stopped reading) ends the thread.
"""

import dataclasses
import sys
import threading
import time
import traceback

from .media import Entry
from .writer import ConnectionGone


@dataclasses.dataclass
class StreamSettings:
    rate: int | None = None  # None: the blocks' time stamps; 0: as fast as possible
    key_type: int = 1


class Streamer:
    def __init__(self, connection, entries: list[Entry], settings: StreamSettings,
                 make_message, on_end=None, next_round=None):
        """make_message(entry, index, total, block) returns the Outgoing for one block;
        next_round() gives the blocks that follow the last ones (a looped stream); on_end()
        is called once when the last block has gone (without next_round)."""
        self._connection = connection
        self._entries = list(entries)
        self._next_round = next_round
        self._settings = settings
        self._make_message = make_message
        self._on_end = on_end
        self._cond = threading.Condition()
        self._position = 0
        self._sent = 0
        self._paused = False
        self._stepping = False
        self._steps = 0
        self._speed = 1.0
        self._stopping = False
        self._ended = False
        self._anchor: tuple[float, int] | None = None  # (monotonic time, pacing ms) of a block
        self._thread: threading.Thread | None = None

    # --- control ----------------------------------------------------------------------------

    def start(self) -> None:
        self._thread = threading.Thread(target=self._run, daemon=True,
                                        name=f"stream-{self._connection.id}")
        self._thread.start()

    def stop(self, wait: float = 2.0) -> None:
        with self._cond:
            self._stopping = True
            self._cond.notify_all()
        thread = self._thread
        if thread and thread is not threading.current_thread():
            thread.join(wait)

    def send_next_now(self) -> bool:
        """Sends the next block on the calling thread (before the thread starts)."""
        with self._cond:
            taken = self._take()
        return taken is not None and self._send(*taken)

    def set_paused(self, paused: bool) -> None:
        with self._cond:
            self._paused = paused
            self._anchor = None
            self._cond.notify_all()

    def set_speed(self, factor: float) -> None:
        with self._cond:
            self._speed = factor
            self._anchor = None
            self._cond.notify_all()

    def seek(self, position: int) -> None:
        with self._cond:
            self._position = max(0, min(position, len(self._entries)))
            self._ended = False
            self._anchor = None
            self._cond.notify_all()

    def step(self, backward: bool) -> None:
        """Stepping mode: the thread sends one block per step and otherwise waits."""
        with self._cond:
            if backward:
                self._position = max(0, self._position - 2)
                self._ended = False
            self._stepping = True
            self._steps += 1
            self._cond.notify_all()

    def leave_stepping(self) -> None:
        with self._cond:
            self._stepping = False
            self._steps = 0
            self._anchor = None
            self._cond.notify_all()

    def next_entry(self) -> Entry | None:
        """Takes the block at the position (pull mode); None at the end."""
        with self._cond:
            taken = self._take()
        return taken[0] if taken else None

    def entries(self) -> list[Entry]:
        with self._cond:
            return list(self._entries)

    @property
    def position(self) -> int:
        with self._cond:
            return self._position

    def status(self) -> dict:
        with self._cond:
            return {"position": self._position, "total": len(self._entries), "sent": self._sent,
                    "paused": self._paused, "stepping": self._stepping, "speed": self._speed,
                    "ended": self._ended, "running": bool(self._thread and
                                                          self._thread.is_alive())}

    # --- the thread ---------------------------------------------------------------------------

    def _run(self) -> None:
        try:
            while True:
                taken = self._wait_for_next()
                if taken is None or not self._send(*taken):
                    return
        except Exception:
            traceback.print_exc(file=sys.stderr)

    def _take(self) -> tuple | None:
        """(entry, index, total) at the position, which moves on; None at the end. Called
        with the lock held."""
        if self._position >= len(self._entries) and not self._wrap():
            return None
        index = self._position
        self._position += 1
        return self._entries[index], index, len(self._entries)

    def _wait_for_next(self) -> tuple | None:
        with self._cond:
            while True:
                if self._stopping:
                    return None
                if self._position >= len(self._entries) and not self._wrap():
                    if not self._ended:
                        self._ended = True
                        if self._on_end:
                            self._cond.release()
                            try:
                                self._on_end()
                            finally:
                                self._cond.acquire()
                        continue
                    self._cond.wait()
                    continue
                if self._stepping:
                    if self._steps == 0:
                        self._cond.wait()
                        continue
                    self._steps -= 1
                elif self._paused:
                    self._cond.wait()
                    continue
                else:
                    delay = self._delay()
                    if delay > 0:
                        self._cond.wait(delay)
                        continue
                return self._take()

    def _wrap(self) -> bool:
        """Appends the next round of a looped stream; called with the lock held."""
        more = self._next_round() if self._next_round else []
        self._entries += more
        return bool(more)

    def _pacing_ms(self, index: int) -> float:
        rate = self._settings.rate
        if rate:
            return index * 1000.0 / rate
        entry = self._entries[index]
        while entry.raw is not None and index + 1 < len(self._entries):
            index += 1
            entry = self._entries[index]
        return float(entry.ms)

    def _delay(self) -> float:
        """Seconds until the block at the position is due; called with the lock held."""
        if self._settings.rate == 0:
            return 0.0
        now = time.monotonic()
        due_ms = self._pacing_ms(self._position)
        if self._anchor is None:
            self._anchor = (now, due_ms)
            return 0.0
        anchor_t, anchor_ms = self._anchor
        return anchor_t + (due_ms - anchor_ms) / 1000.0 / self._speed - now

    def _send(self, entry: Entry, index: int, total: int) -> bool:
        block = entry.block(self._settings.key_type)
        try:
            self._connection.writer.send(self._make_message(entry, index, total, block))
        except ConnectionGone:
            return False
        with self._cond:
            self._sent += 1
        return True
