"""The blocks of a looped stream, one round at a time. Each source of a merged stream repeats
at its own period, so a short video beside a longer audio loop keeps its frame rate instead of
waiting for the audio's end; numbers and times run on from round to round.

A round covers one period of the longest source: it holds every repetition of each source
whose time falls inside it, merged by time stamp (ties keep source order).
"""

from .media import MAX_FRAMES, Entry, Frame, period_ms
from .payloads import DescriptionError


def _repetitions(frames: list[Frame], period: int, begin: int, end: int) -> list[tuple]:
    """(time, frame) of the source's repetitions, one every period ms, in [begin, end)."""
    first = max(0, (begin - frames[-1].ms + period - 1) // period)
    last = (end - 1 - frames[0].ms) // period
    return [(frame.ms + repeat * period, frame) for repeat in range(first, last + 1)
            for frame in frames if begin <= frame.ms + repeat * period < end]


class Rounds:
    def __init__(self, parts: list[list[Frame]], first_number: int, first_ms: int,
                 seconds: int):
        self._parts = [(part, period_ms(part)) for part in parts if part]
        self._start = min((part[0].ms for part, _ in self._parts), default=0)
        self._window = max((period for _, period in self._parts), default=0)
        if sum(len(part) * (self._window // period + 1) for part, period in self._parts) > \
                MAX_FRAMES:
            raise DescriptionError(f"a round of the looped sources holds more than "
                                   f"{MAX_FRAMES} blocks")
        self._round = 0
        self._number = first_number
        self._first_ms = first_ms
        self._seconds = seconds

    def next(self) -> list[Entry]:
        """The blocks of the next round; empty when there is nothing to loop."""
        begin = self._start + self._round * self._window
        end = begin + self._window
        self._round += 1
        timed = [item for part, period in self._parts
                 for item in _repetitions(part, period, begin, end)]
        timed.sort(key=lambda item: item[0])
        entries = [Entry(frame, self._number + index, self._first_ms + t,
                         self._seconds + t // 1000) for index, (t, frame) in enumerate(timed)]
        self._number += len(entries)
        return entries
