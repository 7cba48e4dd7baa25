"""Runs callables after a delay on one thread (late replies); stoppable, cancellable by tag."""

import heapq
import itertools
import sys
import threading
import time
import traceback


class Scheduler:
    def __init__(self):
        self._cond = threading.Condition()
        self._heap: list = []
        self._order = itertools.count()
        self._stopping = False
        self._thread = threading.Thread(target=self._run, name="scheduler", daemon=True)

    def start(self) -> None:
        self._thread.start()

    def call_later(self, delay: float, function, tag) -> None:
        with self._cond:
            heapq.heappush(self._heap, (time.monotonic() + delay, next(self._order), tag, function))
            self._cond.notify()

    def cancel(self, tag=None) -> None:
        """Drops the pending calls of a tag (all of them when tag is None)."""
        with self._cond:
            self._heap = [entry for entry in self._heap if tag is not None and entry[2] != tag]
            heapq.heapify(self._heap)

    def stop(self) -> None:
        with self._cond:
            self._stopping = True
            self._heap.clear()
            self._cond.notify()
        if self._thread.is_alive():
            self._thread.join(5)

    def _run(self) -> None:
        while True:
            with self._cond:
                while not self._stopping and (not self._heap or
                                              self._heap[0][0] > time.monotonic()):
                    wait = self._heap[0][0] - time.monotonic() if self._heap else None
                    self._cond.wait(wait)
                if self._stopping:
                    return
                _, _, _, function = heapq.heappop(self._heap)
            try:
                function()
            except Exception:  # a late reply to a connection that went away
                traceback.print_exc(file=sys.stderr)
